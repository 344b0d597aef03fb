// The document scan: the catalog, then every page and its annotations, then
// a sweep over every object. Two mark arrays indexed by object number keep a
// file specification reached by several paths from being counted twice.
#include <cstring>

#include "base/base.h"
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

struct scan_state {
    const doc *d;
    scan_counts *c;
    unsigned char *tree_marks; // may be null when memory ran out
    unsigned char *spec_marks; // may be null when memory ran out
    page_repeat *repeats;      // by page number; null: every visit is scanned
    int64_t every_time;        // attachments of the current page that count each visit
    bool copy_texts;           // annotations copied, never read in place
    int64_t refs[max_page_annots > max_af_refs ? max_page_annots : max_af_refs];
};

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

void automatic_actions(scan_state *s, span t)
{
    bool counted = false;
    int judged = 0;
    for (int64_t a = find_name(t, 0, pdf::AA); a >= 0 && judged < max_aa_judged;
         a = find_name(t, a + 1, pdf::AA)) {
        int64_t at = value_at(t, a, pdf::AA);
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
// they lie whenever those bytes are the text.
void scan_annotation(scan_state *s, int64_t n)
{
    const obj_entry *e = objs_find(&s->d->objs, n);
    dict_text_ref a;
    if (!(s->copy_texts ? dict_text_copied(s->d, e, &a) : dict_text_lend(s->d, e, &a)))
        return;
    uint32_t kinds = classify_annot(ref_span(a));
    if (kinds & ANNOT_FILE_ATTACHMENT)
        file_attachment(s, ref_span(a));
    if (kinds & ANNOT_WIDGET)
        s->c->forms = 1;
    if (probe_js(a.text, a.len))
        s->c->javascript = 1;
    dict_text_return(&a);
}

void scan_page_text(scan_state *s, int64_t page)
{
    char *p = get_obj_dict_text(s->d, objs_find(&s->d->objs, page));
    if (!p)
        return;
    const span t = text_span(p);
    automatic_actions(s, t);
    int64_t a = find_name(t, 0, pdf::Annots);
    if (a >= 0) {
        int64_t n = collect_ref_list(s->d, t, a, pdf::Annots, s->refs, max_page_annots);
        for (int64_t i = 0; i < n; i++)
            scan_annotation(s, s->refs[i]);
    }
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
}

} // namespace quarlen
