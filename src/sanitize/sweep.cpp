// The object sweep: every object whose dictionary names a kind of content
// that the mode removes is marked to be written as an empty dictionary,
// or, when a reader needs it whole, to lose the entries that name it.
// Objects that an edit step stored a replacement for keep it, since the
// writer ranks a replacement above a blank.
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
    char *text = get_obj_dict_text(d, e);
    if (!text)
        return;
    int64_t refs[max_ef_refs];
    int64_t n = ef_stream_refs(d, {text, (int64_t)strlen(text)}, refs, max_ef_refs);
    // Only streams: a reference to a page or the catalog there is no file.
    for (int64_t i = 0; i < n; i++) {
        const obj_entry *f = refs[i] <= d->max_num ? objs_find(&d->objs, refs[i]) : nullptr;
        if (f && f->has_stream)
            marks[refs[i]] |= named_by_ef;
    }
    mem_free(text);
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
// it still names, stored as object n's replacement. False without memory.
bool store_cut(const doc *d, char **repl_text, int64_t n, span t, uint32_t left)
{
    const removed_keys r = removed_keys_of(left);
    const name_keys k = name_keys_of(r.keys, r.count);
    char *cut = nullptr;
    int got = cut_kind_names(t, &k, &cut);
    if (got < 0)
        return false;
    if (got > 0)
        repl_store(d, repl_text, n, cut);
    return true;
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

void sweep_objects(const doc *d, int mode, char **repl_text, unsigned char *blank, const unsigned char *whole)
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
        if (!obj_names(&nf, d, e, &found))
            continue;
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
    // entries of the kind cut (settle_replacements cuts every stored text).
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
            blank[e->num] = BLANK_EMPTY;
            continue;
        }
        if (e->has_stream && !e->in_objstm)
            blank[e->num] = BLANK_KEEP_DATA;
        if (!repl_text[e->num]) {
            char *t = get_obj_dict_text(d, e);
            if (t)
                repl_store(d, repl_text, e->num, t);
        }
    }
}

void settle_replacements(const doc *d, int mode, char **repl_text, unsigned char *blank,
                         const unsigned char *whole)
{
    // The names the scan counts: a replacement naming /AcroForm outside
    // the catalog is left as it is, since nothing counts it there.
    uint32_t removes = sweep_removes(mode) & ~SWEEP_ACROFORM;
    if (!removes && !annot_drops(mode))
        return;
    // A replacement wins over a blank in the writer, and an edit stored is
    // final: one that still names what the scan counts for the mode (a
    // page whose actions went but that names /JS elsewhere, a name
    // dictionary with a second /JavaScript tree) loses the entries that
    // name it, and keeps the rest.
    name_keys names = name_keys_of(sweep_names, sweep_scan_count);
    for (int64_t n = repl_next(repl_text, 1, d->max_num); n <= d->max_num;
         n = repl_next(repl_text, n + 1, d->max_num)) {
        const span text = {repl_text[n], (int64_t)strlen(repl_text[n])};
        // An annotation dropped from a page may be stored as well, say as
        // the page itself; the drop wins while the text is of its kind,
        // unless the object is one a reader needs whole.
        const bool whole_n = whole && whole[n];
        if (blank[n] == BLANK_EMPTY && !whole_n && annot_dropped(text, mode)) {
            mem_free(repl_text[n]);
            repl_text[n] = nullptr;
            continue;
        }
        uint32_t left = names_as_tokens(text, &names) & removes;
        if ((left & SWEEP_JS) && !names_js(text))
            left &= ~SWEEP_JS; // private data that runs nothing stays
        if (left && !store_cut(d, repl_text, n, text, left))
            return; // counted: the run fails
    }
}

} // namespace quarlen
