// Trailer discovery: reads only the catalog and Info numbers and the
// encryption mark from the trailers and cross-reference stream dictionaries
// reachable from the last startxref. The cross-reference data itself is
// never used; objects are found by searching the bytes.
#include <algorithm>

#include "base/base.h"
#include "lex/lex.h"
#include "lex/kwlist.h"
#include "load/load.h"
#include "load/load_testing.h"

namespace quarlen {

namespace {

// A chain of cross-reference streams may loop through /Prev; 32 headers
// bound the walk.
const int max_xref_headers = 32;

// The integer after the name /k whose slash is at name_off, past PDF white
// space, inside t; -1 when there is none.
int64_t int_after_name(span t, int64_t name_off, key k)
{
    int64_t p = skip_ws(t, past_name(name_off, k));
    return parse_int_at(t, &p);
}

// Offset of the last startxref keyword, or -1. It normally stands in the
// last kilobyte, so the search covers a tail of the file that doubles until
// it holds one: the last keyword in a tail is the last in the file, and the
// tails searched add up to at most twice the one that answers.
int64_t last_startxref(const doc *d)
{
    const span file = {d->data, d->size};
    for (int64_t tail = 4096;; tail *= 2) {
        int64_t from = tail < d->size ? d->size - tail : 0;
        int64_t last = -1;
        const key startxref = "startxref";
        for (int64_t hit = find_kw(file, from, startxref); hit >= 0;
             hit = find_kw(file, past_kw(hit, startxref), startxref))
            last = hit;
        if (last >= 0 || from == 0)
            return last;
    }
}

// The classic trailers after the xref keyword at x, one at a time: the
// range of each runs from its "<" to the next startxref keyword.
struct trailer_walk {
    int64_t t, p, e; // keyword, start and end of the dictionary range
};

// Lists are used once built; before that each search is a plain one.
int64_t find_kw_via(const kwlist *list, span data, int64_t start, key keyword)
{
    return list ? kwlist_find(list, data, start) : find_kw(data, start, keyword);
}

bool next_trailer(const doc *d, const kwlist *trailers, const kwlist *startxrefs,
                  trailer_walk *w)
{
    const span file = {d->data, d->size};
    const char *data = d->data;
    int64_t size = d->size;
    const key trailer = "trailer";
    for (;;) {
        w->t = find_kw_via(trailers, file, w->t, trailer);
        if (w->t < 0)
            return false;
        w->p = skip_ws(file, past_kw(w->t, trailer));
        w->t++; // the next search starts one byte after this keyword
        if (w->p >= size)
            continue;
        w->e = find_kw_via(startxrefs, file, w->p, "startxref");
        if (w->e < 0)
            w->e = size;
        if (w->e > w->p && data[w->p] == '<')
            return true;
    }
}

// Occurrences a plain search of one trailer tries before the index is
// built instead: a trailer with more unusable /Root names than this is made
// to be slow.
const int64_t plain_tries = 64;
const int64_t gave_up = -2;

// The first /key in [p, e) whose integer value is at least 0, or -1; or
// gave_up after `tries` occurrences when tries is above 0.
int64_t first_usable(span file, int64_t p, int64_t e, key k, int64_t tries)
{
    span range = span_first(file, e);
    for (int64_t r = find_name(range, p, k); r >= 0; r = find_name(range, r + 1, k)) {
        if (tries > 0 && tries-- == 1)
            return gave_up;
        int64_t v = int_after_name(range, r, k);
        if (v >= 0)
            return v;
    }
    return -1;
}

// Every /key name of the file whose value is a usable integer, with that
// value. The ranges of successive trailers overlap (they all run to the
// next startxref), so each trailer asks this list instead of searching its
// range again. A name and its number never cross a startxref keyword (the
// keyword needs a non-alphanumeric byte before it), so a value read up to
// the end of the file is the value read up to the end of the range.
struct usable_names {
    name_list names; // the usable ones only, ascending
    int64_t *value;  // their values
    bool ok;
};

void usable_build(usable_names *u, span file, key k)
{
    u->value = nullptr;
    u->ok = name_list_build(&u->names, file, k);
    if (!u->ok)
        return; // the plain search is used
    u->value = (int64_t *)mem_malloc_spare(sizeof(int64_t) * (size_t)(u->names.count + 1));
    if (!u->value) {
        name_list_free(&u->names);
        u->ok = false;
        return;
    }
    // Keep the names whose value is usable, in order.
    int64_t kept = 0;
    for (int64_t i = 0; i < u->names.count; i++) {
        int64_t v = int_after_name(file, u->names.pos[i], k);
        if (v >= 0) {
            u->names.pos[kept] = u->names.pos[i];
            u->value[kept++] = v;
        }
    }
    u->names.count = kept;
}

void usable_free(usable_names *u)
{
    name_list_free(&u->names);
    mem_free(u->value);
}

// The value of the first listed name at or after p that ends by e, or -1.
int64_t usable_in(const usable_names *u, int64_t p, int64_t e, key k)
{
    const int64_t *pos = u->names.pos;
    int64_t i = std::lower_bound(pos, pos + u->names.count, p) - pos;
    if (i < u->names.count && past_name(pos[i], k) <= e)
        return u->value[i];
    return -1;
}

// Whether a listed name stands at or after p and ends by e.
bool listed_in(const name_list *list, int64_t p, int64_t e, key k)
{
    int64_t at = name_list_first(list, p);
    return at >= 0 && past_name(at, k) <= e;
}

// The lists that let many trailers share one pass over the file.
struct trailer_index {
    kwlist trailers, startxrefs;
    usable_names roots, infos;
    name_list encrypts;
    bool built;
};

void index_build(trailer_index *ix, span file)
{
    kwlist_build(&ix->trailers, file, "trailer");
    kwlist_build(&ix->startxrefs, file, "startxref");
    usable_build(&ix->roots, file, "Root");
    usable_build(&ix->infos, file, "Info");
    bool encrypts = name_list_build(&ix->encrypts, file, "Encrypt");
    ix->built = ix->roots.ok && ix->infos.ok && encrypts;
}

void index_free(trailer_index *ix)
{
    usable_free(&ix->roots);
    usable_free(&ix->infos);
    name_list_free(&ix->encrypts);
    kwlist_free(&ix->trailers);
    kwlist_free(&ix->startxrefs);
}

// A file normally has one trailer after the xref that startxref names; past
// two, the rest are read through the index instead of a search of each range.
const int plain_trailers = 2;

// Reads /Root, /Info and /Encrypt of every classic trailer after the xref
// keyword at x; later trailers replace what earlier ones gave.
void read_classic_trailers(doc *d, int64_t x, bool plain)
{
    const span file = {d->data, d->size};
    trailer_index ix;
    ix.built = false;
    bool have_index = false;
    trailer_walk w = {past_kw(x, "xref"), 0, 0};
    int64_t tries = plain ? 0 : plain_tries;
    for (int seen = 0;; seen++) {
        if (!plain && !have_index && seen == plain_trailers) {
            index_build(&ix, file);
            have_index = true;
        }
        bool fast = have_index && ix.built;
        if (!next_trailer(d, fast ? &ix.trailers : nullptr, fast ? &ix.startxrefs : nullptr, &w))
            break;
        int64_t root = -1, info = -1;
        if (!fast) {
            root = first_usable(file, w.p, w.e, "Root", tries);
            info = first_usable(file, w.p, w.e, "Info", tries);
            if ((root == gave_up || info == gave_up) && !have_index) {
                index_build(&ix, file);
                have_index = true;
                fast = ix.built;
                if (!fast) // no memory for the index: search this range whole
                    tries = 0;
            }
            if (root == gave_up)
                root = fast ? usable_in(&ix.roots, w.p, w.e, "Root")
                            : first_usable(file, w.p, w.e, "Root", 0);
            if (info == gave_up)
                info = fast ? usable_in(&ix.infos, w.p, w.e, "Info")
                            : first_usable(file, w.p, w.e, "Info", 0);
        } else {
            root = usable_in(&ix.roots, w.p, w.e, "Root");
            info = usable_in(&ix.infos, w.p, w.e, "Info");
        }
        bool encrypt = fast ? listed_in(&ix.encrypts, w.p, w.e, "Encrypt")
                            : find_name(span_first(file, w.e), w.p, "Encrypt") >= 0;
        if (root >= 0)
            d->trailer_root = root;
        if (info >= 0)
            d->trailer_info = info;
        if (encrypt)
            d->encrypted = 1;
    }
    if (have_index)
        index_free(&ix);
}

// Reads one cross-reference stream object whose header starts at x (a
// digit). Returns the /Prev position to visit next, or -1 to end the walk.
int64_t read_xref_stream(doc *d, int64_t x)
{
    const span file = {d->data, d->size};
    const char *data = d->data;
    int64_t size = d->size;
    int64_t p = x;
    while (p < size && is_digit((unsigned char)data[p]))
        p++; // the object number
    p = skip_ws(file, p);
    if (p < size && is_digit((unsigned char)data[p])) {
        parse_int_at(file, &p); // generation number, value unused
        p = skip_ws(file, p);
    }
    if (!kw_at(file, p, "obj"))
        return -1;
    int64_t dstart = skip_ws(file, past_kw(p, "obj"));
    int64_t dend = size;
    if (dstart < size && data[dstart] == '<') {
        int64_t s = dict_stream_kw(file, dstart);
        if (s > 0)
            dend = s;
    }
    const span dict = span_first(file, dend);
    int64_t prev = -1;
    int64_t k = find_name(dict, dstart, "Prev");
    if (k >= 0) {
        int64_t v = int_after_name(dict, k, "Prev");
        if (v >= 0 && v < size)
            prev = v;
    }
    if (d->trailer_root < 0) {
        k = find_name(dict, dstart, "Root");
        if (k >= 0) {
            int64_t v = int_after_name(dict, k, "Root");
            if (v >= 0)
                d->trailer_root = v;
        }
    }
    if (find_name(dict, dstart, "Encrypt") >= 0)
        d->encrypted = 1;
    return prev;
}

} // namespace

void discover_trailer(doc *d) { discover_trailer_with(d, false); }

void discover_trailer_with(doc *d, bool plain)
{
    const span file = {d->data, d->size};
    const char *data = d->data;
    int64_t size = d->size;
    int64_t sx = last_startxref(d);
    if (sx < 0)
        return;
    int64_t c = past_kw(sx, "startxref");
    int64_t x = parse_int_at(file, &c);
    if (x < 0 || x >= size)
        return;
    for (int headers = 0;;) {
        if (headers >= max_xref_headers || x < 0 || x >= size)
            return;
        x = skip_ws(file, x);
        if (x >= size)
            return;
        if (kw_at(file, x, "xref")) {
            read_classic_trailers(d, x, plain);
            return;
        }
        if (!is_digit((unsigned char)data[x]))
            return;
        headers++;
        x = read_xref_stream(d, x);
        if (x < 0)
            return;
    }
}

} // namespace quarlen
