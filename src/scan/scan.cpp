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

inline constexpr key XFA = "XFA";

// What a page adds when it is met again: its automatic actions, and the
// attachments that count every time (without a usable file specification).
// Everything else a page gives is a flag, or a file specification already
// marked on the first visit.
struct page_repeat {
    uint32_t actions; // 1 + what the page added; 0: not scanned yet
    int32_t files;
};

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
    uint32_t *array_memo;      // an /Annots array object: 1 + what a listing adds, 0 unseen
    // The same by the place of the array's "[", for holders that run on
    // into one array, and where holders' arrays lie.
    ptr_map array_places;
    held_places places;
    // Pages, and annotations listed so far: objects nested in a page's (an
    // annotation's) dictionary that are pages (annotations) themselves are
    // read in their own right, not again as part of the outer text.
    unsigned char *page_marks;
    unsigned char *listed_marks;
    ref_vec annots;            // the current page's annotations, all of them
    span_vec inline_annots;    // and those written inline in its list
    // Only while set-aside definitions are to be judged (else null): per
    // number, the most automatic actions one of its definitions gave as a
    // page (-1: not a page), and whether it was judged as an annotation.
    uint32_t *page_actions;
    unsigned char *annot_marks;
    // Annotations' automatic triggers: counted once per annotation object
    // (the marks, by number), however many lists name it, and once per
    // annotation written inline; added to the automatic actions at the end,
    // so that a page listed again adds only its own.
    int64_t annot_triggers;
    unsigned char *trigger_marks;
    int64_t aside_budget; // dictionary bytes set-aside definitions may still be read for
    name_finder aside_finder; // for those past the budget, once needed
    bool aside_finder_ready;
    int64_t refs[max_af_refs];
    // Null but for a report of findings: then every count added and every
    // flag set is recorded, with where it was found.
    findings *f;
    int32_t page_index; // the page being read, -1 outside the page list
    bool in_aside;      // a definition the loader set aside is being read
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
        // A table of zeros comes zeroed: the pages of numbers never marked
        // stay untouched (a file of a few objects numbered up to 8388607).
        size_t slots = (size_t)s->d->max_num + 1;
        if (fill == 0)
            table = (T *)(how == growth::spare ? mem_calloc_spare(slots, sizeof(T)) : mem_calloc(slots, sizeof(T)));
        else
            table = (T *)(how == growth::spare ? mem_malloc_spare(slots * sizeof(T)) : mem_malloc(slots * sizeof(T)));
        if (!table)
            return nullptr;
        if (fill != 0)
            memset(table, fill, slots * sizeof(T));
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

// What a scan counts, each with the field it adds to.
void add_to(scan_counts *c, uint8_t kind, int64_t n)
{
    if (kind == fk_javascript)
        c->javascript = 1;
    else if (kind == fk_form)
        c->forms = 1;
    else if (kind == fk_embedded_file)
        add_count(&c->embedded_files, n);
    else if (kind == fk_auto_action)
        add_count(&c->auto_actions, n);
}

// With a sink, records n of the kind as found by trigger at object. The
// finding, for its details, or null.
finding *record(scan_state *s, uint8_t kind, int64_t n, uint8_t trigger, int64_t object)
{
    if (!s->f)
        return nullptr;
    finding *x = findings_add(s->f, kind, kind == fk_javascript || kind == fk_form ? 1 : n);
    if (x) {
        x->trigger = trigger;
        x->object = object;
        x->page = s->page_index;
        x->aside = s->in_aside;
    }
    return x;
}

// Adds n of the kind to the counts and records it: the one way a count
// grows, so that a report of findings adds up to the counts.
finding *note(scan_state *s, uint8_t kind, int64_t n, uint8_t trigger, int64_t object)
{
    add_to(s->c, kind, n);
    return record(s, kind, n, trigger, object);
}

// What a count shown by one definition of an object adds beyond the most
// any definition of it showed so far, which *slot holds as 1 + that most
// (0 is no page, so that the table by number comes zeroed) and which it
// then becomes.
int32_t beyond(int32_t shown, uint32_t *slot)
{
    const int32_t best = (int32_t)(*slot - 1);
    const int32_t more = shown > best ? shown - best : 0;
    if (shown > best)
        *slot = (uint32_t)shown + 1;
    return more;
}

// A dictionary text as the span of its bytes.
span text_span(const char *t) { return {t, (int64_t)strlen(t)}; }

// Whether t names k as a reader reads it: a name token, never bytes in a
// string or a comment.
bool names(span t, key k)
{
    const char *const keys[] = {k.p};
    const name_keys nk = name_keys_of(keys, 1);
    return names_as_tokens(t, &nk) != 0;
}

// The automatic actions of a catalog or a page, as the one judge of them
// finds them: every /AA is judged, the first giving a dictionary with
// entries gives the count.
void automatic_actions(scan_state *s, span t, uint8_t trigger, int64_t object)
{
    const action_verdict v = judge_aa(s->d, t, need_all, !s->plain);
    if (v.entries > 0) {
        add_to(s->c, fk_auto_action, v.entries);
        if (s->f) {
            finding proto;
            memset(&proto, 0, sizeof proto);
            proto.kind = fk_auto_action;
            proto.trigger = trigger;
            proto.object = object;
            proto.page = s->page_index;
            proto.aside = s->in_aside;
            findings_aa_entries(s->f, s->d, t, v.counted, v.entries, proto);
        }
    }
    if (v.first_js >= 0)
        note(s, fk_javascript, 1, trigger, object);
}

// Counts an object taken as a file specification once per object number;
// without the marks every sighting counts.
void count_spec(scan_state *s, int64_t n, uint8_t trigger)
{
    if (s->spec_marks && s->spec_marks[n])
        return;
    if (s->spec_marks)
        s->spec_marks[n] = 1;
    else
        s->every_time++;
    if (finding *x = note(s, fk_embedded_file, 1, trigger, n))
        finding_file_name(s->f, s->d, n, x);
}

// Any /OpenAction is an automatic action, whatever its value.
void open_action(scan_state *s, span k, int64_t object)
{
    const action_verdict v = judge_open_action(s->d, k, need_all, !s->plain);
    if (!v.found)
        return;
    if (finding *x = note(s, fk_auto_action, 1, ft_open_action, object)) {
        // The type of the action a reader runs: the value it takes.
        const int64_t a = own_key(k, pdf::OpenAction);
        if (a >= 0)
            finding_action_type(s->f, s->d, k, value_at(k, a, pdf::OpenAction), x);
    }
    if (v.first_js >= 0)
        note(s, fk_javascript, 1, ft_open_action, object);
}

void name_dictionary(scan_state *s, span k, int64_t object)
{
    // A repeated /Names: a reader takes the last of the catalog's own.
    const int64_t a = own_key(k, pdf::Names);
    char *nd = a < 0 ? nullptr : value_dict_text(s->d, k, value_at(k, a, pdf::Names));
    if (!nd)
        return;
    const span t = text_span(nd);
    // The document's scripts: the name dictionary's own /JavaScript tree
    // (a /JavaScript nested in another tree's value is that tree's data).
    if (own_key(t, pdf::JavaScript) >= 0)
        note(s, fk_javascript, 1, ft_name_tree, object);
    int64_t v = tree_value(t);
    // Each pair the walks count is recorded by them.
    const int32_t page = s->page_index;
    const int32_t from = s->f ? s->f->items.count : 0;
    if (v >= 0 && is_digit((unsigned char)nd[v])) {
        int64_t c = v;
        int64_t n = parse_int_at(t, &c);
        if (s->tree_marks)
            add_count(&s->c->embedded_files,
                      count_name_tree_leaf_pairs(s->d, n, s->tree_marks, s->spec_marks, s->f));
    } else if (v >= 0 && s->tree_marks) {
        // An inline tree counts as a referenced one: its own pairs and
        // those its /Kids reach.
        char *tree = dict_text_at(t, v);
        if (tree)
            add_count(&s->c->embedded_files,
                      count_inline_name_tree(s->d, text_span(tree), s->tree_marks, s->spec_marks, s->f));
        mem_free(tree);
    }
    for (int32_t i = from; s->f && i < s->f->items.count; i++) {
        s->f->items.items[i].page = page;
        s->f->items.items[i].aside = s->in_aside;
    }
    mem_free(nd);
}

void associated_files(scan_state *s, span k, uint8_t trigger)
{
    int64_t f = own_key(k, pdf::AF);
    if (f < 0)
        return;
    int64_t n = collect_ref_list(s->d, through_value(k, f, pdf::AF), f, pdf::AF, s->refs, max_af_refs);
    for (int64_t i = 0; i < n; i++)
        if (s->refs[i] > 0 && s->refs[i] <= s->d->max_num)
            count_spec(s, s->refs[i], trigger);
}

// What one definition of the catalog's number shows, as a catalog.
void catalog_checks(scan_state *s, span t)
{
    const int64_t root = s->d->root;
    open_action(s, t, root);
    automatic_actions(s, t, ft_document_aa, root);
    if (names(t, pdf::AcroForm)) {
        if (finding *x = note(s, fk_form, 1, ft_acroform, root)) {
            const int64_t a = own_key(t, pdf::AcroForm);
            char *form = a < 0 ? nullptr : value_dict_text(s->d, t, value_at(t, a, pdf::AcroForm));
            x->xfa = form && names(text_span(form), XFA);
            mem_free(form);
        }
    }
    name_dictionary(s, t, root);
    associated_files(s, t, ft_associated_files);
}

void file_attachment(scan_state *s, span a, int64_t object)
{
    int64_t fs = find_name(a, 0, pdf::FS);
    int64_t v = -1;
    if (fs >= 0) {
        int64_t c = past_name(fs, pdf::FS);
        v = parse_int_at(a, &c);
    }
    if (v <= 0 || v > s->d->max_num) {
        // Missing, inline or unusable: counts every time.
        s->every_time++;
        if (finding *x = note(s, fk_embedded_file, 1, ft_annotation, object)) {
            int64_t p = fs >= 0 ? skip_ws(a, past_name(fs, pdf::FS)) : -1;
            if (p >= 0 && p < a.n && a.p[p] == '<')
                finding_spec_name({a.p + p, a.n - p}, x); // an inline file specification
        }
    } else {
        count_spec(s, v, ft_annotation);
    }
}

// The triggers an annotation fires with no click, once per object number
// n (0: written inline, counted where it stands).
void annotation_triggers(scan_state *s, span a, int64_t n)
{
    // The marks are kept in the plain form too: they decide what counts,
    // not only what is read again.
    if (n > 0 && n <= s->d->max_num) {
        if (!s->trigger_marks)
            s->trigger_marks = (unsigned char *)mem_calloc((size_t)s->d->max_num + 1, 1);
        if (!s->trigger_marks)
            return; // counted: the scan fails
        if (s->trigger_marks[n])
            return;
        s->trigger_marks[n] = 1;
    }
    const int64_t n_triggers = annot_auto_triggers(s->d, a, !s->plain);
    if (n_triggers > 0) {
        // Recorded where it is met, counted at the end (see annot_triggers).
        s->annot_triggers += n_triggers;
        record(s, fk_auto_action, n_triggers, ft_annotation_aa, n);
    }
}

// The fields of the interactive form that no page lists (a parent field,
// say): their format and calculate triggers fire whether or not a widget
// of theirs is on a page. A field a page listed was counted there.
void form_field_triggers(scan_state *s)
{
    ref_vec fields{};
    form_fields(s->d, &fields); // a failure is counted: the scan fails
    for (int64_t n : fields) {
        if (s->trigger_marks && s->trigger_marks[n])
            continue;
        dict_text_ref a;
        if (!dict_text_lend(s->d, objs_find(&s->d->objs, n), &a))
            continue;
        annotation_triggers(s, ref_span(a), n);
        dict_text_return(&a);
    }
    fields.release();
}

// What one annotation's dictionary text shows; whether it names /AA, whose
// triggers then want a look (annotation_triggers).
bool annotation_text_checks(scan_state *s, span a, int64_t object)
{
    work_add(work_bytes_stepped, (uint64_t)a.n);
    uint32_t kinds = classify_annot(a);
    if (kinds & ANNOT_FILE_ATTACHMENT)
        file_attachment(s, a, object);
    if (kinds & ANNOT_WIDGET)
        note(s, fk_form, 1, ft_annotation, object);
    // Its actions, nested or not, name their type; "JS" in a string (a
    // field name, a note's text) is no JavaScript.
    bool aa;
    if (names_js_noting_aa(a, &aa))
        note(s, fk_javascript, 1, ft_annotation, object);
    if (s->f && (classify_annot_all(a) & ANNOT_RICH_MEDIA))
        note(s, fk_rich_media, 1, ft_annotation, object);
    return aa;
}

// A document may have a million annotations: their texts are read where
// they lie whenever those bytes are the text.
void annotation_checks(scan_state *s, const obj_entry *e)
{
    dict_text_ref a;
    char *own = obj_own_dict_text(s->d, e, s->listed_marks);
    if (own) {
        a = {own, (int64_t)strlen(own), own};
    } else if (!(s->copy_texts ? dict_text_copied(s->d, e, &a) : dict_text_lend(s->d, e, &a))) {
        return;
    }
    if (annotation_text_checks(s, ref_span(a), e ? e->num : 0))
        annotation_triggers(s, ref_span(a), e ? e->num : 0);
    dict_text_return(&a);
}

// A page's /Annots list at a: its references into s->annots, and each of
// its annotations written inline checked where it stands. A list that could
// not grow holds what was read; the failure counts, so the scan fails
// rather than report on part of the page.
void read_annots(scan_state *s, span t, int64_t a)
{
    collect_annots(s->d, t, a, &s->annots, &s->inline_annots);
    for (const span &inl : s->inline_annots) {
        if (annotation_text_checks(s, inl, 0))
            annotation_triggers(s, inl, 0);
    }
}

// Each annotation is read once: one listed again (on this page or
// another) adds only its attachment that counts every time, since its
// flags are set and its file specification marked already.
void scan_annotation(scan_state *s, int64_t n)
{
    if (s->annot_marks && n > 0 && n <= s->d->max_num)
        s->annot_marks[n] = 1;
    unsigned char *memo = memo_slot(s, s->annot_memo, n, annot_unseen);
    if (memo && *memo != annot_unseen) {
        if (*memo == annot_adds_file) {
            s->every_time++;
            if (finding *x = note(s, fk_embedded_file, 1, ft_annotation, n))
                x->again = true;
        }
        return;
    }
    const int64_t before = s->every_time;
    if (memo)
        *memo = annot_adds_none;
    annotation_checks(s, objs_find(&s->d->objs, n));
    if (memo && s->every_time > before)
        *memo = annot_adds_file;
}

// Every annotation of the /Annots list named at a. An array held by another object
// and named by many pages is read once: a later listing adds what the
// first showed it adds each time.
void annotation_list(scan_state *s, span t, int64_t a)
{
    const int64_t holder = ref_list_holder(s->d, t, a, pdf::Annots);
    uint32_t *memo = memo_slot(s, s->array_memo, holder, 0);
    if (memo && *memo == 0) {
        // A holder not met yet may run on into an array another one named.
        const char *open = held_list_at(s->d, &s->places, holder);
        if (!open)
            return; // it holds no array: nothing is listed
        if (const uint64_t *known = ptr_map_slot(&s->array_places, open))
            *memo = (uint32_t)*known;
    }
    if (memo && *memo != 0) {
        if (*memo > 1) {
            if (finding *x = note(s, fk_embedded_file, (int32_t)(*memo - 1), ft_annotation,
                                  ref_list_holder(s->d, t, a, pdf::Annots)))
                x->again = true;
        }
        s->every_time += *memo - 1;
        return;
    }
    const int64_t before = s->every_time;
    read_annots(s, t, a);
    for (int64_t i = 0; i < s->annots.count; i++) {
        unsigned char *m = memo_slot(s, s->listed_marks, s->annots.items[i], 0, growth::counted);
        if (m)
            *m = 1;
    }
    for (int64_t i = 0; i < s->annots.count; i++)
        scan_annotation(s, s->annots.items[i]);
    if (memo) {
        int64_t adds = s->every_time - before;
        *memo = (adds > INT32_MAX ? (uint32_t)INT32_MAX : (uint32_t)adds) + 1;
        if (const char *open = held_list_at(s->d, &s->places, holder))
            if (uint64_t *known = ptr_map_slot(&s->array_places, open))
                *known = *memo;
    }
}

// A page may name /Annots more than once; a reader takes the last list,
// so every list is read.
void page_annotations(scan_state *s, span t)
{
    for (int64_t a = find_name(t, 0, pdf::Annots); a >= 0; a = find_name(t, a + 1, pdf::Annots))
        annotation_list(s, t, a);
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
    // Each check below begins by looking for its key and finds nothing
    // more in a text that does not name it: one search for the three
    // leaves out the checks of the keys a page does not name (most pages
    // name only /Annots, or none). The plain form runs every check.
    static const char *const keys[] = {pdf::AA.p, pdf::Annots.p, pdf::AF.p};
    static const name_keys page_keys = name_keys_of(keys, 3);
    const uint32_t named = s->plain ? 7u : names_in(&page_keys, t);
    int32_t before = s->c->auto_actions;
    if (named & 1u)
        automatic_actions(s, t, ft_page_aa, page);
    if (s->page_actions && page > 0 && page <= s->d->max_num)
        beyond(s->c->auto_actions - before, &s->page_actions[page]);
    if (named & 2u)
        page_annotations(s, t);
    if (named & 4u)
        associated_files(s, t, ft_associated_files);
    mem_free(p);
}

// The pages written inline in a node's /Kids: each is checked as a page
// where it stands, once.
void scan_inline_pages(scan_state *s)
{
    for (const inline_page &ip : s->d->inline_pages) {
        char *p = dict_text_at(ip.text, 0);
        if (!p)
            continue;
        const span t = text_span(p);
        work_add(work_texts_copied, 1);
        work_add(work_bytes_copied, (uint64_t)t.n);
        automatic_actions(s, t, ft_page_aa, 0);
        page_annotations(s, t);
        associated_files(s, t, ft_associated_files);
        mem_free(p);
    }
}

// A page listed many times is read once; each later visit adds what the
// first one showed it adds every time.
void scan_page(scan_state *s, int64_t page)
{
    page_repeat *r = s->repeats && page >= 0 && page <= s->d->max_num ? &s->repeats[page] : nullptr;
    if (r && r->actions != 0) {
        if (r->actions > 1) {
            if (finding *x = note(s, fk_auto_action, (int32_t)(r->actions - 1), ft_page_aa, page))
                x->again = true;
        }
        if (r->files > 0) {
            if (finding *x = note(s, fk_embedded_file, r->files, ft_annotation, page))
                x->again = true;
        }
        return;
    }
    int32_t actions = s->c->auto_actions;
    s->every_time = 0;
    scan_page_text(s, page);
    if (r) {
        r->actions = (uint32_t)(s->c->auto_actions - actions) + 1;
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

// The names each object's dictionary holds, found from its bytes: no text
// is copied unless its dictionary's close is not known. Returns false once
// every count the sweep sets is set.
// The sweep's names, and /URI after them: a URI action whose URI runs a
// script is JavaScript wherever it stands, and one pass over the objects
// finds both.
const uint32_t sweep_uri = 1u << sweep_scan_count;

bool sweep_entries(scan_state *s, name_finder *nf, exact_names *x, uri_memo *memo, const obj_entry *first,
                   int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        uint32_t wanted = sweep_wanted(s->c);
        if (!s->c->javascript)
            wanted |= sweep_uri;
        if (!wanted)
            return false;
        uint32_t found;
        if (!obj_names(nf, s->d, &first[i], &found))
            continue;
        const bool uri = (found & wanted & sweep_uri) != 0;
        found = exact_obj_names(x, s->d, &first[i], found & wanted & ~sweep_uri);
        const int64_t n = first[i].num;
        if (found & SWEEP_JS)
            note(s, fk_javascript, 1, ft_object, n);
        if (found & SWEEP_WIDGET)
            note(s, fk_form, 1, ft_object, n);
        if ((found & SWEEP_FILES) && s->c->embedded_files == 0)
            note(s, fk_embedded_file, 1, ft_object, n);
        dict_text_ref r;
        if (uri && !s->c->javascript && dict_text_lend(s->d, &first[i], &r)) {
            int64_t end;
            if (next_script_uri(s->d, ref_span(r), 0, &end, memo) >= 0)
                note(s, fk_javascript, 1, ft_object, n);
            dict_text_return(&r);
        }
    }
    return true;
}

void sweep(scan_state *s)
{
    const char *keys[sweep_scan_count + 1];
    for (int k = 0; k < sweep_scan_count; k++)
        keys[k] = sweep_names[k];
    keys[sweep_scan_count] = pdf::URI.p;
    name_finder nf;
    name_finder_init(&nf, s->d, keys, sweep_scan_count + 1);
    exact_names x;
    exact_names_init(&x, s->d, sweep_names, sweep_scan_count);
    uri_memo memo;
    const entry_range aside = set_aside_defs(s->d);
    if (sweep_entries(s, &nf, &x, &memo, s->d->objs.items, s->d->objs.count)) {
        s->in_aside = true;
        sweep_entries(s, &nf, &x, &memo, aside.first, aside.count);
        s->in_aside = false;
    }
    name_finder_free(&nf);
    uri_memo_free(&memo);
}

// ---- definitions that selection set aside ----------------------------------
//
// A reader that follows the cross-reference data may use any definition of
// a number, so each set-aside one is judged once in the part its number
// plays: the catalog's, a page's, an annotation's (and by the sweep, as
// every object is). What a definition adds to a count is what it shows
// beyond the most any other definition of its number showed, since a
// reader uses one of them: an incremental update that copies the catalog
// with its open action still counts that action once.

// The flags one definition showed (part), merged into the counts.
void merge_flags(scan_counts *c, const scan_counts &part)
{
    if (part.javascript)
        c->javascript = 1;
    if (part.forms)
        c->forms = 1;
}

// A set-aside definition's dictionary, read only while the budget lasts:
// definitions nested one in the next would otherwise cost the square of
// the file. Null past the budget (names_of answers instead) and for
// a definition without a dictionary.
char *aside_text(scan_state *s, const obj_entry *e, bool *over)
{
    *over = false;
    span t = obj_dict(s->d, e);
    if (!t.p)
        return nullptr;
    if (t.n > s->aside_budget) {
        *over = true;
        return nullptr;
    }
    s->aside_budget -= t.n;
    return dict_text_copy(t);
}

// Past the budget a definition is judged by the names it holds, erring
// towards a report: the key of an action counts one, the key of a file's
// place one file, an /AcroForm a form.
enum { AN_ACTIONS = 0x3, AN_ACROFORM = 0x4, AN_FILES = 0x18, AN_ATTACHMENT = 0x20 };
const char *const aside_names[] = {pdf::OpenAction.p, pdf::AA.p,     pdf::AcroForm.p,
                                   pdf::EmbeddedFiles.p, pdf::AF.p, pdf::FileAttachment.p};

// One finder for every definition past the budget, so that its own budget
// (and the file-wide lists it turns to) serve them all.
uint32_t names_of(scan_state *s, const obj_entry *e)
{
    if (!s->aside_finder_ready) {
        name_finder_init(&s->aside_finder, s->d, aside_names, 6);
        s->aside_finder_ready = true;
    }
    uint32_t found = 0;
    if (!obj_names(&s->aside_finder, s->d, e, &found))
        found = 0;
    return found;
}

// Where the findings stood before a definition was judged.
struct findings_mark {
    int32_t count;
    int64_t omitted[fk_kinds];
};

findings_mark mark_findings(const scan_state *s)
{
    findings_mark m;
    memset(&m, 0, sizeof m);
    if (s->f) {
        m.count = s->f->items.count;
        memcpy(m.omitted, s->f->omitted, sizeof m.omitted);
    }
    return m;
}

// Of the findings since m, those of the actions and files a definition
// adds beyond the others (-1: all of that kind): its flags all stand.
void keep_findings(scan_state *s, const findings_mark &m, int64_t actions, int64_t files)
{
    if (!s->f)
        return;
    int64_t keep[fk_kinds];
    for (int64_t &k : keep)
        k = -1;
    keep[fk_auto_action] = actions;
    keep[fk_embedded_file] = files;
    findings_keep(s->f, m.count, m.omitted, keep);
}

void scan_catalogs(scan_state *s)
{
    if (s->d->root <= 0)
        return;
    scan_counts *c = s->c;
    uint32_t actions = 1, files = 1; // 1 + the most any definition showed
    auto judge = [&](const char *k) {
        scan_counts part;
        memset(&part, 0, sizeof part);
        const findings_mark m = mark_findings(s);
        s->c = &part;
        catalog_checks(s, text_span(k));
        s->c = c;
        merge_flags(c, part);
        keep_findings(s, m, beyond(part.auto_actions, &actions), beyond(part.embedded_files, &files));
    };
    char *k = get_obj_dict_text(s->d, objs_find(&s->d->objs, s->d->root));
    if (k)
        judge(k);
    mem_free(k);
    // The counts are added once all are judged; what each definition adds
    // beyond the others is recorded as it is found.
    for (const obj_entry &e : set_aside_defs(s->d)) {
        if (e.num != s->d->root)
            continue;
        s->in_aside = true;
        bool over;
        char *t = aside_text(s, &e, &over);
        if (t)
            judge(t);
        mem_free(t);
        if (over) {
            uint32_t found = names_of(s, &e);
            if ((found & AN_ACTIONS) && beyond(1, &actions) > 0)
                record(s, fk_auto_action, 1, ft_open_action, e.num);
            if ((found & AN_FILES) && beyond(1, &files) > 0)
                record(s, fk_embedded_file, 1, ft_name_tree, e.num);
            if (found & AN_ACROFORM)
                note(s, fk_form, 1, ft_acroform, e.num);
        }
    }
    s->in_aside = false;
    add_count(&c->auto_actions, (int32_t)(actions - 1));
    add_count(&c->embedded_files, (int32_t)(files - 1));
}

// A set-aside definition of a page's number: its automatic actions beyond
// what the page showed, the annotations it lists that no page listed, its
// associated files.
void aside_page(scan_state *s, const obj_entry *e)
{
    uint32_t *best = &s->page_actions[e->num];
    bool over;
    char *p = aside_text(s, e, &over);
    if (over) {
        uint32_t found = names_of(s, e);
        if (found & AN_ACTIONS) {
            const int32_t more = beyond(1, best);
            if (more > 0)
                note(s, fk_auto_action, more, ft_page_aa, e->num);
        }
        if (found & AN_FILES)
            note(s, fk_embedded_file, 1, ft_associated_files, e->num);
    }
    if (!p)
        return;
    const span t = text_span(p);
    scan_counts *c = s->c;
    scan_counts part;
    memset(&part, 0, sizeof part);
    const findings_mark m = mark_findings(s);
    s->c = &part;
    automatic_actions(s, t, ft_page_aa, e->num);
    s->c = c;
    merge_flags(c, part);
    const int32_t more = beyond(part.auto_actions, best);
    keep_findings(s, m, more, -1);
    add_count(&c->auto_actions, more);
    int64_t a = find_name(t, 0, pdf::Annots);
    if (a >= 0) {
        read_annots(s, t, a);
        for (int64_t i = 0; i < s->annots.count; i++) {
            int64_t r = s->annots.items[i];
            if (r < 1 || r > s->d->max_num || !s->annot_marks[r])
                scan_annotation(s, r);
        }
    }
    associated_files(s, t, ft_associated_files);
    mem_free(p);
}

void aside_annotation(scan_state *s, const obj_entry *e)
{
    span t = obj_dict(s->d, e);
    if (!t.p)
        return;
    if (t.n > s->aside_budget) {
        if (names_of(s, e) & AN_ATTACHMENT)
            note(s, fk_embedded_file, 1, ft_annotation, e->num);
        return;
    }
    s->aside_budget -= t.n;
    annotation_checks(s, e);
}

void scan_aside_parts(scan_state *s)
{
    const int64_t max = s->d->max_num;
    s->in_aside = true;
    for (const obj_entry &e : set_aside_defs(s->d))
        if (e.num > 0 && e.num <= max && s->page_actions[e.num] != 0)
            aside_page(s, &e);
    // After the pages: a set-aside page may list annotations of its own.
    for (const obj_entry &e : set_aside_defs(s->d))
        if (e.num > 0 && e.num <= max && s->annot_marks[e.num])
            aside_annotation(s, &e);
    s->in_aside = false;
}

} // namespace

void scan_document(const doc *d, scan_counts *counts) { scan_document_with(d, counts, false); }

void scan_explain(const doc *d, scan_counts *counts, findings *f) { scan_document_with(d, counts, false, f); }

void scan_document_with(const doc *d, scan_counts *counts, bool plain, findings *f)
{
    memset(counts, 0, sizeof *counts);
    scan_state s;
    s.d = d;
    s.c = counts;
    s.f = f;
    s.page_index = -1;
    s.in_aside = false;
    s.tree_marks = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    s.spec_marks = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    s.repeats = nullptr;
    s.copy_texts = plain;
    s.plain = plain;
    s.annot_memo = nullptr;
    s.array_memo = nullptr;
    s.array_places = {};
    s.places = {};
    s.page_marks = nullptr;
    s.listed_marks = nullptr;
    s.annots = {};
    s.inline_annots = {};
    for (int32_t i = 0; i < d->pages.count; i++) {
        unsigned char *m = memo_slot(&s, s.page_marks, d->pages.items[i], 0, growth::counted);
        if (m)
            *m = 1;
    }
    s.page_actions = nullptr;
    s.annot_marks = nullptr;
    s.annot_triggers = 0;
    s.trigger_marks = nullptr;
    s.aside_budget = d->size * 2 + (1 << 20);
    s.aside_finder_ready = false;
    if (d->pages.count > 1 && !plain) {
        s.repeats = (page_repeat *)mem_calloc_spare((size_t)d->max_num + 1, sizeof(page_repeat));
    }
    // Without these the set-aside definitions cannot be judged: the failed
    // allocation is counted, and the scan fails rather than answer for less.
    if (d->set_aside > 0) {
        s.page_actions = (uint32_t *)mem_calloc((size_t)d->max_num + 1, sizeof(uint32_t));
        s.annot_marks = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
        if (s.page_actions) {
            for (int64_t page : d->pages)
                if (page > 0 && page <= d->max_num)
                    s.page_actions[page] = 1; // a page that showed nothing yet
        }
    }
    scan_catalogs(&s);
    for (int32_t i = 0; i < d->pages.count; i++) {
        s.page_index = i;
        scan_page(&s, d->pages.items[i]);
    }
    s.page_index = -1;
    scan_inline_pages(&s);
    if (s.page_actions && s.annot_marks)
        scan_aside_parts(&s);
    form_field_triggers(&s);
    add_to(s.c, fk_auto_action, s.annot_triggers);
    sweep(&s);
    mem_free(s.tree_marks);
    mem_free(s.trigger_marks);
    mem_free(s.spec_marks);
    mem_free(s.repeats);
    mem_free(s.annot_memo);
    mem_free(s.array_memo);
    ptr_map_free(&s.array_places);
    held_places_free(&s.places);
    mem_free(s.page_marks);
    mem_free(s.listed_marks);
    s.annots.release();
    s.inline_annots.release();
    mem_free(s.page_actions);
    mem_free(s.annot_marks);
    if (s.aside_finder_ready)
        name_finder_free(&s.aside_finder);
}

} // namespace quarlen
