// The object sweep: every object whose dictionary names a kind of content
// that the mode removes is marked to be written as an empty dictionary,
// or, when a reader needs it whole, to lose the entries that name it.
// Objects that an edit step stored a replacement for keep it, since the
// writer ranks a replacement above a blank. Every text stored while the
// edits and the sweep run is cut here too, as it is stored, of the names
// the scan still counts in it.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "output/output.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {
// What the sweep found of an object, as bits.
enum : unsigned char { names_kind = 1, named_by_ef = 2, typed_embedded = 4 };
} // namespace

namespace {

// The names the mode removes, as sweep bits.
uint32_t marked(int mode, uint32_t found) { return found & sweep_removes(mode); }

// The streams a file specification's /EF names are embedded files, typed
// or not: they go with it (a stream only; an /EF naming a page or the
// catalog names no file). Texts are read while a budget of twice the file
// lasts (dictionaries nested one in the next would cost its square);
// beyond it the file specifications still go, only their streams stay,
// named by nothing a reader reaches.
void blank_ef_streams(const doc *d, const obj_entry *e, int64_t *budget, unsigned char *marks)
{
    span t = obj_dict(d, e);
    if (!t.p || t.n > *budget)
        return;
    *budget -= t.n;
    const dict_text text(get_obj_dict_text(d, e));
    if (!text)
        return;
    int64_t refs[max_ef_refs];
    int64_t n = ef_stream_refs(d, {text.get(), (int64_t)strlen(text.get())}, refs, max_ef_refs);
    // Only streams: a reference to a page or the catalog there is no file.
    for (int64_t i = 0; i < n; i++) {
        const obj_entry *f = refs[i] <= d->max_num ? objs_find(&d->objs, refs[i]) : nullptr;
        if (f && f->has_stream)
            marks[refs[i]] |= named_by_ef;
    }
}

// The sweep's names that the mode removes, as keys for cut_kind_names.
struct removed_keys {
    const char *keys[sweep_name_count];
    int count;
    uint32_t bits[sweep_name_count]; // the sweep bit of each key
};
removed_keys removed_keys_of(uint32_t names)
{
    removed_keys r{};
    for (int k = 0; k < sweep_name_count; k++)
        if (names & (1u << k)) {
            r.bits[r.count] = 1u << k;
            r.keys[r.count++] = sweep_names[k];
        }
    return r;
}

// The text t without the entries that name what `left` (sweep bits) says
// it still names: true with *out the new text, false when it names none
// after all (*out null) or without memory (counted).
bool cut_left(span t, uint32_t left, char **out)
{
    const removed_keys r = removed_keys_of(left);
    const name_keys k = name_keys_of(r.keys, r.count);
    *out = nullptr;
    return cut_kind_names(t, &k, out) > 0;
}

} // namespace

unsigned char *whole_marks(const doc *d)
{
    unsigned char *m = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    if (!m)
        return nullptr; // counted: the run fails
    auto mark = [&](int64_t n) {
        if (n >= 1 && n <= d->max_num)
            m[n] = 1;
    };
    mark(d->root);
    for (int64_t n : d->nodes)
        mark(n);
    for (int64_t n : d->pages)
        mark(n);
    return m;
}

bool kept_whole(const doc *d, const unsigned char *whole, const obj_entry *e)
{
    if (whole && e->num >= 1 && e->num <= d->max_num && whole[e->num])
        return true;
    return e->has_stream && !e->in_objstm;
}

void sweep_objects(const doc *d, int mode, decisions *dec, const unsigned char *whole)
{
    if (!sweep_removes(mode))
        return;
    mem_owner<unsigned char[]> marks((unsigned char *)mem_calloc((size_t)d->max_num + 1, 1));
    if (!marks)
        return; // counted: the run fails
    // The names each object's dictionary holds, found from its bytes: no
    // text is copied unless its dictionary's close is not known; what the
    // bytes show is confirmed by the object's tokens.
    name_finder nf;
    name_finder_init(&nf, d, sweep_names, sweep_name_count);
    exact_names exact;
    exact_names_init(&exact, d, sweep_names, sweep_name_count);
    int64_t ef_budget = d->size * 2 + (1 << 20);
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        if (e->num < 1 || e->num > d->max_num)
            continue;
        uint32_t found;
        if (!obj_names(&nf, d, e, &found)) {
            // An array of its own keeps its place, as a list a reader
            // walks may name it; it only loses the entries of the kind
            // its dictionaries hold (cut as the text is stored).
            const span arr = obj_array(d, e);
            if (arr.p && !dec->text_of(e->num) &&
                marked(mode, exact_array_names(&exact, arr, sweep_removes(mode)))) {
                char *t = dict_text_copy(arr);
                if (t)
                    dec->store(e->num, t);
            }
            continue;
        }
        // A stream's /EmbeddedFile is asked for whatever the mode: an
        // embedded file kept whole for another name would keep its data.
        const uint32_t asked = sweep_removes(mode) | (e->has_stream ? SWEEP_EMBEDDED_FILE : 0);
        found = exact_obj_names(&exact, d, e, found & asked);
        if (marked(mode, found))
            marks[e->num] |= names_kind;
        if (found & SWEEP_EMBEDDED_FILE)
            marks[e->num] |= typed_embedded;
        if ((mode & MODE_ATTACHMENTS) && (found & SWEEP_EF))
            blank_ef_streams(d, e, &ef_budget, marks.get());
    }
    name_finder_free(&nf);
    // An object that names a kind is emptied, unless it is one a reader
    // needs whole: the catalog, the page tree, a stream (whose data draws a
    // page, an appearance, an image). Those keep their place with the
    // entries of the kind cut (cut_on_store cuts every text as it is stored).
    // An embedded file is a stream too, by its type or by an /EF naming it:
    // that one goes.
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        if (e->num < 1 || e->num > d->max_num || objs_find(&d->objs, e->num) != e)
            continue;
        const unsigned char m = marks[e->num];
        if (!(m & (names_kind | named_by_ef)))
            continue;
        const bool ef_stream = (m & named_by_ef) || (e->has_stream && (m & typed_embedded));
        if (ef_stream || !kept_whole(d, whole, e)) {
            dec->mark(e->num, BLANK_EMPTY);
            continue;
        }
        if (e->has_stream && !e->in_objstm)
            dec->mark(e->num, BLANK_KEEP_DATA);
        if (!dec->text_of(e->num)) {
            char *t = get_obj_dict_text(d, e);
            if (t)
                dec->store(e->num, t);
        }
    }
}

namespace {

// The store filter of cut_on_store: text without the entries that still
// name what the scan counts for the mode. A stored edit is final, never
// emptied afterwards for a name it kept (a page whose actions went but
// that names /JS elsewhere, a name dictionary with a second /JavaScript
// tree): those entries go, the rest stays.
char *cut_stored(void *ctx, int64_t n, char *text)
{
    stored_cuts *c = (stored_cuts *)ctx;
    const span t = {text, (int64_t)strlen(text)};
    if (c->dropped)
        c->dropped[n] = stored_judged_later;
    // Private data that runs nothing stays.
    const uint32_t left = sweep_names_as_read(t, &c->names, c->removes);
    char *cut = nullptr;
    if (!left || !cut_left(t, left, &cut))
        return text; // nothing to cut, or no memory (counted: the run fails)
    // The drop rule reads the text as it was before the cut, which goes now.
    if (c->dropped)
        c->dropped[n] = annot_dropped(t, c->mode) ? stored_dropped : stored_kept;
    mem_free(text);
    return cut;
}

} // namespace

bool cut_on_store(const doc *d, int mode, decisions *dec, stored_cuts *c)
{
    // The names the scan counts: a text naming /AcroForm outside the
    // catalog is left as it is, since nothing counts it there.
    c->mode = mode;
    c->removes = sweep_removes(mode) & ~SWEEP_ACROFORM;
    if (!c->removes && !annot_drops(mode))
        return true;
    c->names = name_keys_of(sweep_names, sweep_scan_count);
    if (annot_drops(mode)) {
        c->dropped.reset((unsigned char *)mem_calloc((size_t)d->max_num + 1, 1));
        if (!c->dropped)
            return false;
    }
    dec->filter_stores(cut_stored, c);
    return true;
}

void drop_stored_annots(decisions *dec, const stored_cuts &c, const unsigned char *whole)
{
    if (!c.dropped)
        return;
    for (int64_t n = dec->next_stored(1); n <= dec->last(); n = dec->next_stored(n + 1)) {
        if (!dec->emptied(n) || (whole && whole[n]))
            continue;
        // Few objects are both stored and emptied: a text stored uncut is
        // judged only now, from what the record holds.
        const char *text = dec->text_of(n);
        const bool dropped = c.dropped[n] == stored_dropped ||
                             (c.dropped[n] == stored_judged_later && text &&
                              annot_dropped({text, (int64_t)strlen(text)}, c.mode));
        if (dropped)
            dec->store(n, nullptr);
    }
}

} // namespace quarlen
