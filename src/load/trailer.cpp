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

// The integer after a name at name_off (key_len bytes after the slash),
// past PDF white space, not beyond end; -1 when there is none.
int64_t int_after_name(const char *data, int64_t end, int64_t name_off, int64_t key_len)
{
    int64_t p = skip_ws(data, name_off + 1 + key_len, end);
    return parse_int_at(data, end, &p);
}

// Offset of the last startxref keyword, or -1. It normally stands in the
// last kilobyte, so the search covers a tail of the file that doubles until
// it holds one: the last keyword in a tail is the last in the file, and the
// tails searched add up to at most twice the one that answers.
int64_t last_startxref(const doc *d)
{
    for (int64_t tail = 4096;; tail *= 2) {
        int64_t from = tail < d->size ? d->size - tail : 0;
        int64_t last = -1;
        for (int64_t hit = find_kw(d->data, d->size, from, "startxref"); hit >= 0;
             hit = find_kw(d->data, d->size, hit + 9, "startxref"))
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
int64_t find_kw_via(const kwlist *list, const char *data, int64_t size, int64_t start,
                    const char *keyword)
{
    return list ? kwlist_find(list, data, size, start) : find_kw(data, size, start, keyword);
}

bool next_trailer(const doc *d, const kwlist *trailers, const kwlist *startxrefs,
                  trailer_walk *w)
{
    const char *data = d->data;
    int64_t size = d->size;
    for (;;) {
        w->t = find_kw_via(trailers, data, size, w->t, "trailer");
        if (w->t < 0)
            return false;
        w->p = skip_ws(data, w->t + 7, size);
        w->t++; // the next search starts one byte after this keyword
        if (w->p >= size)
            continue;
        w->e = find_kw_via(startxrefs, data, size, w->p, "startxref");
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
int64_t first_usable(const char *data, int64_t size, int64_t p, int64_t e, const char *key,
                     int64_t key_len, int64_t tries)
{
    for (int64_t r = find_name(data, size, p, e, key); r >= 0;
         r = find_name(data, size, r + 1, e, key)) {
        if (tries > 0 && tries-- == 1)
            return gave_up;
        int64_t v = int_after_name(data, e, r, key_len);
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

void usable_build(usable_names *u, const char *data, int64_t size, const char *key,
                  int64_t key_len)
{
    u->value = nullptr;
    u->ok = name_list_build(&u->names, data, size, key);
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
        int64_t v = int_after_name(data, size, u->names.pos[i], key_len);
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
int64_t usable_in(const usable_names *u, int64_t p, int64_t e, int64_t key_len)
{
    const int64_t *pos = u->names.pos;
    int64_t i = std::lower_bound(pos, pos + u->names.count, p) - pos;
    if (i < u->names.count && pos[i] + 1 + key_len <= e)
        return u->value[i];
    return -1;
}

// Whether a listed name stands at or after p and ends by e.
bool listed_in(const name_list *list, int64_t p, int64_t e, int64_t key_len)
{
    int64_t at = name_list_first(list, p);
    return at >= 0 && at + 1 + key_len <= e;
}

// The lists that let many trailers share one pass over the file.
struct trailer_index {
    kwlist trailers, startxrefs;
    usable_names roots, infos;
    name_list encrypts;
    bool built;
};

void index_build(trailer_index *ix, const char *data, int64_t size)
{
    kwlist_build(&ix->trailers, data, size, "trailer");
    kwlist_build(&ix->startxrefs, data, size, "startxref");
    usable_build(&ix->roots, data, size, "Root", 4);
    usable_build(&ix->infos, data, size, "Info", 4);
    bool encrypts = name_list_build(&ix->encrypts, data, size, "Encrypt");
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
    const char *data = d->data;
    int64_t size = d->size;
    trailer_index ix;
    ix.built = false;
    bool have_index = false;
    trailer_walk w = {x + 4, 0, 0};
    int64_t tries = plain ? 0 : plain_tries;
    for (int seen = 0;; seen++) {
        if (!plain && !have_index && seen == plain_trailers) {
            index_build(&ix, data, size);
            have_index = true;
        }
        bool fast = have_index && ix.built;
        if (!next_trailer(d, fast ? &ix.trailers : nullptr, fast ? &ix.startxrefs : nullptr, &w))
            break;
        int64_t root = -1, info = -1;
        if (!fast) {
            root = first_usable(data, size, w.p, w.e, "Root", 4, tries);
            info = first_usable(data, size, w.p, w.e, "Info", 4, tries);
            if ((root == gave_up || info == gave_up) && !have_index) {
                index_build(&ix, data, size);
                have_index = true;
                fast = ix.built;
                if (!fast) // no memory for the index: search this range whole
                    tries = 0;
            }
            if (root == gave_up)
                root = fast ? usable_in(&ix.roots, w.p, w.e, 4)
                            : first_usable(data, size, w.p, w.e, "Root", 4, 0);
            if (info == gave_up)
                info = fast ? usable_in(&ix.infos, w.p, w.e, 4)
                            : first_usable(data, size, w.p, w.e, "Info", 4, 0);
        } else {
            root = usable_in(&ix.roots, w.p, w.e, 4);
            info = usable_in(&ix.infos, w.p, w.e, 4);
        }
        bool encrypt = fast ? listed_in(&ix.encrypts, w.p, w.e, 7)
                            : find_name(data, size, w.p, w.e, "Encrypt") >= 0;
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
    const char *data = d->data;
    int64_t size = d->size;
    int64_t p = x;
    while (p < size && is_digit((unsigned char)data[p]))
        p++; // the object number
    p = skip_ws(data, p, size);
    if (p < size && is_digit((unsigned char)data[p])) {
        parse_int_at(data, size, &p); // generation number, value unused
        p = skip_ws(data, p, size);
    }
    if (!kw_at(data, p, size, "obj"))
        return -1;
    int64_t dstart = skip_ws(data, p + 3, size);
    int64_t dend = size;
    if (dstart < size && data[dstart] == '<') {
        int64_t s = dict_stream_kw(data, size, dstart);
        if (s > 0)
            dend = s;
    }
    int64_t prev = -1;
    int64_t k = find_name(data, size, dstart, dend, "Prev");
    if (k >= 0) {
        int64_t v = int_after_name(data, dend, k, 4);
        if (v >= 0 && v < size)
            prev = v;
    }
    if (d->trailer_root < 0) {
        k = find_name(data, size, dstart, dend, "Root");
        if (k >= 0) {
            int64_t v = int_after_name(data, dend, k, 4);
            if (v >= 0)
                d->trailer_root = v;
        }
    }
    if (find_name(data, size, dstart, dend, "Encrypt") >= 0)
        d->encrypted = 1;
    return prev;
}

} // namespace

void discover_trailer(doc *d) { discover_trailer_with(d, false); }

void discover_trailer_with(doc *d, bool plain)
{
    const char *data = d->data;
    int64_t size = d->size;
    int64_t sx = last_startxref(d);
    if (sx < 0)
        return;
    int64_t c = sx + 9;
    int64_t x = parse_int_at(data, size, &c);
    if (x < 0 || x >= size)
        return;
    for (int headers = 0;;) {
        if (headers >= max_xref_headers || x < 0 || x >= size)
            return;
        x = skip_ws(data, x, size);
        if (x >= size)
            return;
        if (kw_at(data, x, size, "xref")) {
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
