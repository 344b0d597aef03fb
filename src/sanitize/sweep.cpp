// The object sweep: every object whose dictionary names a kind of content
// that the mode removes is marked to be written as an empty dictionary.
// Objects that an edit step stored a replacement for keep it, since the
// writer ranks a replacement above a blank.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

bool marked(const doc *d, int mode, const obj_entry *e, uint32_t found)
{
    uint32_t names = sweep_removes(mode);
    // The catalog is edited, never emptied for JavaScript: it holds the
    // page tree.
    if (e->num == d->root)
        names &= ~SWEEP_JS;
    return (found & names) != 0;
}

// The streams a file specification's /EF names are embedded files, typed
// or not: they go with it (a stream only; an /EF naming a page or the
// catalog names no file). Texts are read while a budget of twice the file
// lasts (dictionaries nested one in the next would cost its square);
// beyond it the file specifications still go, only their streams stay,
// named by nothing a reader reaches.
void blank_ef_streams(const doc *d, const obj_entry *e, int64_t *budget, unsigned char *blank)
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
            blank[refs[i]] = 1;
    }
    mem_free(text);
}

} // namespace

void sweep_objects(const doc *d, int mode, unsigned char *blank)
{
    if (!sweep_removes(mode))
        return;
    // The names each object's dictionary holds, found from its bytes: no
    // text is copied unless its dictionary's close is not known.
    name_finder nf;
    name_finder_init(&nf, d, sweep_names, sweep_name_count);
    int64_t ef_budget = d->size * 2 + (1 << 20);
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        if (e->num < 1 || e->num > d->max_num)
            continue;
        uint32_t found;
        if (!obj_names(&nf, d, e, &found))
            continue;
        if (marked(d, mode, e, found))
            blank[e->num] = 1;
        if ((mode & MODE_ATTACHMENTS) && (found & SWEEP_EF))
            blank_ef_streams(d, e, &ef_budget, blank);
    }
    name_finder_free(&nf);
}

void settle_replacements(const doc *d, int mode, char **repl_text, unsigned char *blank)
{
    // The names the scan counts: a replacement naming /AcroForm outside
    // the catalog is left as it is, since nothing counts it there.
    uint32_t removes = sweep_removes(mode) & ~SWEEP_ACROFORM;
    if (!removes && !annot_drops(mode))
        return;
    // A replacement wins over a blank in the writer; one that still names
    // what the scan counts for the mode (a page whose actions went but
    // that names /JS elsewhere, a name dictionary with a second /JavaScript
    // tree) would put it back, so its object is emptied as the sweep
    // empties any other. The catalog keeps its JavaScript rule: its own such names
    // were taken out by the catalog edit.
    name_keys names = name_keys_of(sweep_names, sweep_scan_count);
    for (int64_t n = repl_next(repl_text, 1, d->max_num); n <= d->max_num;
         n = repl_next(repl_text, n + 1, d->max_num)) {
        const span text = {repl_text[n], (int64_t)strlen(repl_text[n])};
        uint32_t left = names_in(&names, text);
        if (n == d->root)
            left &= ~SWEEP_JS;
        // An annotation dropped from a page may be stored as well, say as
        // the page itself; the drop wins while the text is of its kind.
        bool dropped = blank[n] && annot_dropped(text, mode);
        if ((left & removes) || dropped) {
            mem_free(repl_text[n]);
            repl_text[n] = nullptr;
            blank[n] = 1;
        }
    }
}

} // namespace quarlen
