// URIs that run a script, under MODE_JS: the edits before this one took
// out the actions they know (an annotation's, an outline item's under
// full), and the sweep emptied what names JavaScript; a URI action whose
// URI has the scheme "javascript:" names none of that, and can stand
// anywhere a reader follows an action (an outline item written inline, an
// open action, an action object the sweep keeps). Wherever one is left,
// its /URI entry goes and the rest of the object stays as the edits left
// it: the action is then a URI action without a URI, which does nothing,
// and the item, the link or the catalog holding it keeps its place.
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "lex/lex.h"
#include "model/model.h"
#include "output/output.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// t without its /URI entries that run a script; null when it has none (or
// there was no memory, counted: the run fails).
char *without_script_uris(const doc *d, span t, uri_memo *m)
{
    cut_list cuts{};
    int64_t end;
    for (int64_t at = next_script_uri(d, t, 0, &end, m); at >= 0; at = next_script_uri(d, t, end, &end, m))
        cut_add(&cuts, t, at, end);
    char *out = cuts.count ? text_without(t, &cuts) : nullptr;
    cuts.release();
    return out;
}

} // namespace

void cut_script_uris(const doc *d, int mode, decisions *dec)
{
    if (!(mode & MODE_JS))
        return;
    enum : unsigned char { holds_one = 1 };
    mem_owner<unsigned char[]> marks((unsigned char *)mem_calloc((size_t)d->max_num + 1, 1));
    if (!marks || !script_uri_objects(d, marks.get(), holds_one))
        return; // none, or no memory (counted: the run fails)
    uri_memo memo;
    for (int64_t n = 1; n <= d->max_num; n++) {
        if (!(marks[n] & holds_one))
            continue;
        if (dec->text_of(n)) {
            char *cut = without_script_uris(d, {dec->text_of(n), (int64_t)strlen(dec->text_of(n))}, &memo);
            if (cut)
                dec->store(n, cut);
            continue;
        }
        if (dec->emptied(n))
            continue; // written empty as it is
        const obj_entry *e = objs_find(&d->objs, n);
        dict_text_ref r;
        if (!e || !dict_text_lend(d, e, &r))
            continue;
        char *cut = without_script_uris(d, ref_span(r), &memo);
        dict_text_return(&r);
        if (!cut)
            continue;
        dec->store(n, cut);
        // A stream keeps its data after the dictionary stored for it.
        if (e->has_stream && !e->in_objstm)
            dec->mark(n, BLANK_KEEP_DATA);
    }
    uri_memo_free(&memo);
}

} // namespace quarlen
