// The document scan: the catalog, then every page and its annotations, then
// a sweep over every object. Two mark arrays indexed by object number keep a
// file specification reached by several paths from being counted twice.
#include <cstring>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "scan/scan.h"
#include "scan/scan_testing.h"

namespace quarlen {

namespace {

// What a page adds when it is met again: its automatic actions, and the
// attachments that count every time (without a usable file specification).
// Everything else a page gives is a flag, or a file specification already
// marked on the first visit.
struct page_repeat {
    int32_t actions; // -1: the page has not been scanned yet
    int32_t files;
};

// What an /AA dictionary held by another object gives each page that
// names it, so that many pages naming one large dictionary read it once.
struct aa_verdict {
    int32_t entries;
    uint8_t state; // aa_unseen, aa_none (no dictionary) or aa_known
    uint8_t js;
};
enum : uint8_t { aa_unseen = 0, aa_none = 1, aa_known = 2 };

// An annotation met again adds only its attachment that counts each time:
// annot_unseen, then annot_adds_none or annot_adds_file.
enum : uint8_t { annot_unseen = 0, annot_adds_none = 1, annot_adds_file = 2 };

struct scan_state {
    const doc *d;
    scan_counts *c;
    unsigned char *tree_marks; // may be null when memory ran out
    unsigned char *spec_marks; // may be null when memory ran out
    page_repeat *repeats;      // by page number; null: every visit is scanned
    int64_t every_time;        // attachments of the current page that count each visit
    bool copy_texts;           // annotations copied, never read in place
    bool plain;                // nothing remembered: every sighting read again
    // By object number, made when first needed (null before, or without
    // memory, when every sighting is read again with the same result):
    unsigned char *annot_memo; // an annotation's annot_ state
    int32_t *array_memo;       // an /Annots array object: what a listing adds, -1 unseen
    aa_verdict *aa_memo;       // an /AA dictionary object
    // Pages, and annotations listed so far: objects nested in a page's (an
    // annotation's) dictionary that are pages (annotations) themselves are
    // read in their own right, not again as part of the outer text.
    unsigned char *page_marks;
    unsigned char *listed_marks;
    ref_vec annots;            // the current page's annotations, all of them
    int64_t refs[max_af_refs];
};

// The slot of object n in a table by number that is made on first use;
// null when n is outside the table or there is no memory for it. A spare
// table only saves work; without a counted one the report could differ,
// and the failure fails the scan.
template <class T>
T *memo_slot(scan_state *s, T *&table, int64_t n, unsigned char fill, growth how = growth::spare)
{
    if (s->plain || n < 1 || n > s->d->max_num)
        return nullptr;
    if (!table) {
        size_t bytes = sizeof(T) * ((size_t)s->d->max_num + 1);
        table = (T *)(how == growth::spare ? mem_malloc_spare(bytes) : mem_malloc(bytes));
        if (!table)
            return nullptr;
        memset(table, fill, bytes);
    }
    return &table[n];
}

// Counts are 32-bit; a file that lists one page a million times must not
// wrap them.
void add_count(int32_t *count, int64_t v)
{
    int64_t sum = (int64_t)*count + v;
    *count = sum > INT32_MAX ? INT32_MAX : (int32_t)sum;
}

// The dictionary the first /k of t gives (see value_dict_text).
char *value_dict(const doc *d, span t, key k)
{
    int64_t a = find_name(t, 0, k);
    return a < 0 ? nullptr : value_dict_text(d, t, value_at(t, a, k));
}

// A dictionary text as the span of its bytes.
span text_span(const char *t) { return {t, (int64_t)strlen(t)}; }

bool names(span t, key k) { return find_name(t, 0, k) >= 0; }

// The automatic actions of a catalog or a page. A dictionary may hold /AA
// more than once, and a reader uses the last: every occurrence is probed
// for JavaScript, and the first that holds entries gives the count, so that
// an empty /AA written first hides none.
// Occurrences judged per text: each may copy a referenced dictionary, and
// a text repeating one reference a million times must not copy it each time.
const int max_aa_judged = 16;

// What the /AA value at `at` gives, read once per object when it refers
// to one; false when it gives no dictionary.
bool aa_value(scan_state *s, span t, int64_t at, aa_verdict *out)
{
    aa_verdict *memo = nullptr;
    if (at >= 0 && is_digit((unsigned char)t.p[at])) {
        int64_t c = at;
        memo = memo_slot(s, s->aa_memo, parse_int_at(t, &c), 0);
        if (memo && memo->state != aa_unseen) {
            *out = *memo;
            return memo->state == aa_known;
        }
    }
    char *aa = value_dict_text(s->d, t, at);
    out->state = aa ? aa_known : aa_none;
    out->entries = 0;
    out->js = 0;
    if (aa) {
        const span v = text_span(aa);
        out->entries = count_aa_dict_entries(v);
        out->js = aa_dict_js(v) ? 1 : 0;
        work_add(work_bytes_stepped, (uint64_t)v.n);
        mem_free(aa);
    }
    if (memo)
        *memo = *out;
    return aa != nullptr;
}

void automatic_actions(scan_state *s, span t)
{
    bool counted = false;
    int judged = 0;
    for (int64_t a = find_name(t, 0, pdf::AA); a >= 0 && judged < max_aa_judged;
         a = find_name(t, a + 1, pdf::AA)) {
        int64_t at = value_at(t, a, pdf::AA);
        if (at >= 0 && is_digit((unsigned char)t.p[at])) {
            aa_verdict v;
            if (!aa_value(s, t, at, &v))
                continue;
            judged++;
            if (!counted && v.entries > 0) {
                add_count(&s->c->auto_actions, v.entries);
                counted = true;
            }
            if (v.js)
                s->c->javascript = 1;
            continue;
        }
        char *aa = value_dict_text(s->d, t, at);
        if (!aa)
            continue;
        judged++;
        const span v = text_span(aa);
        // An inline value's own /AA keys are its business, not the text's:
        // the search goes on after it.
        if (t.p[at] == '<' && at + v.n <= t.n)
            a = at + v.n - 1;
        int entries = count_aa_dict_entries(v);
        if (!counted && entries > 0) {
            add_count(&s->c->auto_actions, entries);
            counted = true;
        }
        if (aa_dict_js(v))
            s->c->javascript = 1;
        mem_free(aa);
    }
}

// Counts an object taken as a file specification once per object number;
// without the marks every sighting counts.
void count_spec(scan_state *s, int64_t n)
{
    if (!s->spec_marks) {
        add_count(&s->c->embedded_files, 1);
        s->every_time++;
        return;
    }
    if (s->spec_marks[n])
        return;
    s->spec_marks[n] = 1;
    add_count(&s->c->embedded_files, 1);
}

void open_action(scan_state *s, span k)
{
    int64_t a = find_name(k, 0, pdf::OpenAction);
    if (a < 0)
        return;
    s->c->auto_actions++;
    // A repeated /OpenAction: the reader uses the last, so each is judged.
    for (; a >= 0; a = find_name(k, a + 1, pdf::OpenAction))
        if (open_action_js(s->d, k, value_at(k, a, pdf::OpenAction)))
            s->c->javascript = 1;
}

void name_dictionary(scan_state *s, span k)
{
    char *nd = value_dict(s->d, k, pdf::Names);
    if (!nd)
        return;
    const span t = text_span(nd);
    if (names(t, pdf::JavaScript))
        s->c->javascript = 1;
    int64_t v = tree_value(t);
    if (v >= 0 && is_digit((unsigned char)nd[v])) {
        int64_t c = v;
        int64_t n = parse_int_at(t, &c);
        if (s->tree_marks)
            add_count(&s->c->embedded_files,
                      count_name_tree_leaf_pairs(s->d, n, s->tree_marks, s->spec_marks));
    } else if (v >= 0) {
        // An inline tree: its /Names array (searched from the tree to the
        // end of the name dictionary); its /Kids are not followed.
        int64_t k2 = find_name(t, v, pdf::Names);
        if (k2 >= 0)
            add_count(&s->c->embedded_files,
                      count_name_pairs(t, k2, s->d->max_num, s->spec_marks));
    }
    mem_free(nd);
}

void associated_files(scan_state *s, span k)
{
    int64_t f = find_name(k, 0, pdf::AF);
    if (f < 0)
        return;
    int64_t n = collect_ref_list(s->d, k, f, pdf::AF, s->refs, max_af_refs);
    for (int64_t i = 0; i < n; i++)
        if (s->refs[i] > 0 && s->refs[i] <= s->d->max_num)
            count_spec(s, s->refs[i]);
}

void scan_catalog(scan_state *s)
{
    if (s->d->root <= 0)
        return;
    char *k = get_obj_dict_text(s->d, objs_find(&s->d->objs, s->d->root));
    if (!k)
        return;
    const span t = text_span(k);
    open_action(s, t);
    automatic_actions(s, t);
    if (names(t, pdf::AcroForm))
        s->c->forms = 1;
    name_dictionary(s, t);
    associated_files(s, t);
    mem_free(k);
}

void file_attachment(scan_state *s, span a)
{
    int64_t fs = find_name(a, 0, pdf::FS);
    int64_t v = -1;
    if (fs >= 0) {
        int64_t c = past_name(fs, pdf::FS);
        v = parse_int_at(a, &c);
    }
    if (v <= 0 || v > s->d->max_num) {
        // Missing, inline or unusable: counts every time.
        add_count(&s->c->embedded_files, 1);
        s->every_time++;
    } else {
        count_spec(s, v);
    }
}

// A document may have a million annotations: their texts are read where
// they lie whenever those bytes are the text, and each once: an annotation
// listed again (on this page or another) adds only its attachment that
// counts every time, since its flags are set and its file specification
// marked already.
void scan_annotation(scan_state *s, int64_t n)
{
    unsigned char *memo = memo_slot(s, s->annot_memo, n, annot_unseen);
    if (memo && *memo != annot_unseen) {
        if (*memo == annot_adds_file) {
            add_count(&s->c->embedded_files, 1);
            s->every_time++;
        }
        return;
    }
    const int64_t before = s->every_time;
    if (memo)
        *memo = annot_adds_none;
    const obj_entry *e = objs_find(&s->d->objs, n);
    dict_text_ref a;
    char *own = obj_own_dict_text(s->d, e, s->listed_marks);
    if (own) {
        a = {own, (int64_t)strlen(own), own};
    } else if (!(s->copy_texts ? dict_text_copied(s->d, e, &a) : dict_text_lend(s->d, e, &a))) {
        return;
    }
    work_add(work_bytes_stepped, (uint64_t)a.len);
    uint32_t kinds = classify_annot(ref_span(a));
    if (kinds & ANNOT_FILE_ATTACHMENT)
        file_attachment(s, ref_span(a));
    if (kinds & ANNOT_WIDGET)
        s->c->forms = 1;
    if (probe_js(a.text, a.len))
        s->c->javascript = 1;
    dict_text_return(&a);
    if (memo && s->every_time > before)
        *memo = annot_adds_file;
}

// Every annotation of the page's /Annots. An array held by another object
// and named by many pages is read once: a later listing adds what the
// first showed it adds each time.
void page_annotations(scan_state *s, span t)
{
    int64_t a = find_name(t, 0, pdf::Annots);
    if (a < 0)
        return;
    int32_t *memo = memo_slot(s, s->array_memo, ref_list_holder(s->d, t, a, pdf::Annots), 0xff);
    if (memo && *memo >= 0) {
        add_count(&s->c->embedded_files, *memo);
        s->every_time += *memo;
        return;
    }
    const int64_t before = s->every_time;
    // A list that could not grow holds what was read; the failure counts,
    // so the scan fails rather than report on part of the page.
    collect_ref_vec(s->d, t, a, pdf::Annots, &s->annots);
    for (int64_t i = 0; i < s->annots.count; i++) {
        unsigned char *m = memo_slot(s, s->listed_marks, s->annots.items[i], 0, growth::counted);
        if (m)
            *m = 1;
    }
    for (int64_t i = 0; i < s->annots.count; i++)
        scan_annotation(s, s->annots.items[i]);
    if (memo) {
        int64_t adds = s->every_time - before;
        *memo = adds > INT32_MAX ? INT32_MAX : (int32_t)adds;
    }
}

void scan_page_text(scan_state *s, int64_t page)
{
    const obj_entry *e = objs_find(&s->d->objs, page);
    char *p = obj_own_dict_text(s->d, e, s->page_marks);
    if (!p)
        p = get_obj_dict_text(s->d, e);
    if (!p)
        return;
    const span t = text_span(p);
    work_add(work_texts_copied, 1);
    work_add(work_bytes_copied, (uint64_t)t.n);
    automatic_actions(s, t);
    page_annotations(s, t);
    mem_free(p);
}

// A page listed many times is read once; each later visit adds what the
// first one showed it adds every time.
void scan_page(scan_state *s, int64_t page)
{
    page_repeat *r = s->repeats && page >= 0 && page <= s->d->max_num ? &s->repeats[page] : nullptr;
    if (r && r->actions >= 0) {
        add_count(&s->c->auto_actions, r->actions);
        add_count(&s->c->embedded_files, r->files);
        return;
    }
    int32_t actions = s->c->auto_actions;
    s->every_time = 0;
    scan_page_text(s, page);
    if (r) {
        r->actions = s->c->auto_actions - actions;
        r->files = s->every_time > INT32_MAX ? INT32_MAX : (int32_t)s->every_time;
    }
}

// The keys whose sighting could still change a count.
uint32_t sweep_wanted(const scan_counts *c)
{
    uint32_t w = 0;
    if (!c->javascript)
        w |= SWEEP_JS;
    if (!c->forms)
        w |= SWEEP_WIDGET;
    if (c->embedded_files == 0)
        w |= SWEEP_FILES;
    return w;
}

void sweep(scan_state *s)
{
    const objvec *objs = &s->d->objs;
    // The names each object's dictionary holds, found from its bytes: no
    // text is copied unless its dictionary's close is not known.
    name_finder nf;
    name_finder_init(&nf, s->d, sweep_names, sweep_scan_count);
    for (int32_t i = 0; i < objs->count; i++) {
        if (!sweep_wanted(s->c))
            break; // every count the sweep sets is already set
        uint32_t found;
        if (!obj_names(&nf, s->d, &objs->items[i], &found))
            continue;
        if (found & SWEEP_JS)
            s->c->javascript = 1;
        if (found & SWEEP_WIDGET)
            s->c->forms = 1;
        if ((found & SWEEP_FILES) && s->c->embedded_files == 0)
            s->c->embedded_files = 1;
    }
    name_finder_free(&nf);
}

} // namespace

void scan_document(const doc *d, scan_counts *counts) { scan_document_with(d, counts, false); }

void scan_document_with(const doc *d, scan_counts *counts, bool plain)
{
    memset(counts, 0, sizeof *counts);
    scan_state s;
    s.d = d;
    s.c = counts;
    s.tree_marks = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    s.spec_marks = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    s.repeats = nullptr;
    s.copy_texts = plain;
    s.plain = plain;
    s.annot_memo = nullptr;
    s.array_memo = nullptr;
    s.aa_memo = nullptr;
    s.page_marks = nullptr;
    s.listed_marks = nullptr;
    s.annots = {};
    for (int32_t i = 0; i < d->pages.count; i++) {
        unsigned char *m = memo_slot(&s, s.page_marks, d->pages.items[i], 0, growth::counted);
        if (m)
            *m = 1;
    }
    if (d->pages.count > 1 && !plain) {
        s.repeats = (page_repeat *)mem_malloc_spare(sizeof(page_repeat) * ((size_t)d->max_num + 1));
        if (s.repeats)
            for (int64_t n = 0; n <= d->max_num; n++)
                s.repeats[n].actions = -1;
    }
    scan_catalog(&s);
    for (int32_t i = 0; i < d->pages.count; i++)
        scan_page(&s, d->pages.items[i]);
    sweep(&s);
    mem_free(s.tree_marks);
    mem_free(s.spec_marks);
    mem_free(s.repeats);
    mem_free(s.annot_memo);
    mem_free(s.array_memo);
    mem_free(s.aa_memo);
    mem_free(s.page_marks);
    mem_free(s.listed_marks);
    s.annots.release();
}

} // namespace quarlen
