// Cutting the names of a removed kind out of an object that must stay: the
// catalog, a page-tree node, a page, a stream's dictionary, an annotation
// that keeps its place. Such an object is never emptied for what its text
// names (it would take the pages, the text or the appearance with it);
// instead each entry that names the kind goes, at the level where it stands:
// an entry whose key is such a name, or whose value is one or holds one in
// an array; a nested dictionary loses only its own such entries. Names in
// strings and comments are no names, to a reader and here.
#include <cstring>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// Nested dictionaries are followed this deep; a value nested deeper that
// names the kind goes whole with its entry.
const int max_cut_depth = 32;

struct kind_walk {
    span t;
    const name_keys *k;
    cut_list *cuts;
    bool failed; // a cut could not be noted: the caller gets no text
    // The bytes the walks have covered, each nested walk counting its own
    // extent (a walk that does not end counts the rest of the text), and
    // the most they may cover: a text whose dictionaries never close can
    // make every nested walk read the rest of it. Past the limit the walk
    // stops and only the names themselves are cut.
    int64_t spent, limit;
    bool over;
};

// Counts a walk from `from` that ended at `end` (-1: it did not); true
// while the walks may go on.
bool charge(kind_walk *w, int64_t from, int64_t end)
{
    w->spent += (end >= 0 ? end : w->t.n) - from;
    if (w->spent > w->limit)
        w->over = true;
    return !w->over;
}

int64_t dict_cuts(kind_walk *w, int64_t open, int depth);

bool names_kind(kind_walk *w, int64_t from, int64_t to)
{
    work_add(work_bytes_stepped, (uint64_t)(to - from));
    return names_as_tokens({w->t.p + from, to - from}, w->k) != 0;
}

// Walks the array whose "[" is at open: its dictionaries lose their own
// entries of the kind, and *named says whether a name of the kind stands
// in the array itself (in it or in an array nested in it). Just past its
// "]", or -1 where it does not end as an array should.
int64_t array_cuts(kind_walk *w, int64_t open, int depth, bool *named)
{
    const span t = w->t;
    int nest = 0;
    for (int64_t p = open; p < t.n && !w->over;) {
        token tk = token_next(t, p);
        switch (tk.kind) {
        case tok_array_open:
            nest++;
            break;
        case tok_array_close:
            if (--nest == 0)
                return charge(w, open, tk.to) ? tk.to : -1;
            break;
        case tok_dict_open: {
            int64_t e = depth < max_cut_depth ? dict_cuts(w, tk.from, depth + 1) : -1;
            if (e < 0) {
                e = value_end(t, tk.from);
                if (e < 0)
                    return -1;
                if (names_kind(w, tk.from, e))
                    *named = true;
            }
            p = e;
            continue;
        }
        case tok_name:
            if (name_token_keys(t, tk, w->k))
                *named = true;
            break;
        case tok_dict_close:
        case tok_end:
            charge(w, open, -1);
            return -1;
        default:
            break;
        }
        p = tk.to;
    }
    charge(w, open, -1);
    return -1;
}

// Notes the cuts of the dictionary whose "<<" is at open, its own entries
// and those of the dictionaries in its values; just past its ">>", or -1
// when its walk does not end there.
int64_t dict_cuts(kind_walk *w, int64_t open, int depth)
{
    const span t = w->t;
    dict_entries walk;
    if (!dict_entries_begin(&walk, t, open))
        return -1;
    dict_entry e;
    while (!w->over && dict_entries_key(&walk, &e)) {
        const int64_t before = w->cuts->count;
        bool goes = name_token_keys(t, token_next(t, e.key), w->k) != 0;
        int64_t end = -1;
        const char c = t.p[e.value];
        if (!goes && c == '<' && e.value + 1 < t.n && t.p[e.value + 1] == '<' && depth < max_cut_depth) {
            end = dict_cuts(w, e.value, depth + 1);
        } else if (!goes && c == '[' && depth < max_cut_depth) {
            bool named = false;
            end = array_cuts(w, e.value, depth, &named);
            goes = named;
        } else if (!goes && c == '/') {
            goes = name_token_keys(t, token_next(t, e.value), w->k) != 0;
        }
        if (end < 0) {
            // A value this walk did not end: the entry walk's end for it,
            // and the whole value judged at once.
            end = value_end(t, e.value);
            if (end < 0)
                break;
            w->cuts->count = before;
            if (!goes && (c == '<' || c == '['))
                goes = names_kind(w, e.value, end);
        }
        if (goes) {
            // The entry goes whole: cuts inside it are part of that cut.
            w->cuts->count = before;
            if (!cut_add(w->cuts, t, e.key, end))
                w->failed = true;
        }
        dict_entries_past(&walk, end);
    }
    const int64_t close = w->over ? -1 : dict_entries_close_end(&walk);
    return charge(w, open, close) ? close : -1;
}

// The names of the kind that the entry cuts left (a key at the end of its
// dictionary, with no value to go with it): the name tokens themselves.
void token_cuts(span t, const name_keys *k, cut_list *cuts, bool *failed)
{
    for (int64_t p = 0; p < t.n;) {
        token tk = token_next(t, p);
        if (tk.kind == tok_name && name_token_keys(t, tk, k) && !cut_add(cuts, t, tk.from, tk.to))
            *failed = true;
        p = tk.to > p ? tk.to : p + 1;
    }
}

} // namespace

int cut_kind_names(span t, const name_keys *k, char **out)
{
    *out = nullptr;
    if (!names_as_tokens(t, k))
        return 0;
    cut_list cuts{};
    kind_walk w = {t, k, &cuts, false, 0, 48 * t.n + 4096, false};
    // An object may be an array (a list of annotations of its own): its
    // dictionaries lose their entries of the kind as a dictionary's nested
    // ones do, rather than only the names, which would leave an entry's key
    // paired with the next entry's value.
    const int64_t open = token_skip_space(t, 0);
    bool named = false;
    if (open < t.n && t.p[open] == '[')
        array_cuts(&w, open, 0, &named);
    else
        dict_cuts(&w, open, 0);
    if (w.over)
        cuts.count = 0; // the names alone go, below
    dict_text first(w.failed ? nullptr : text_without(t, &cuts));
    cuts.release();
    if (!first)
        return -1;
    const span f = {first.get(), (int64_t)strlen(first.get())};
    if (!names_as_tokens(f, k)) {
        *out = first.release();
        return 1;
    }
    bool failed = false;
    cut_list rest{};
    token_cuts(f, k, &rest, &failed);
    char *second = failed ? nullptr : text_without(f, &rest);
    rest.release();
    if (!second)
        return -1;
    *out = second;
    return 1;
}

} // namespace quarlen
