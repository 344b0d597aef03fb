// Trailer discovery: reads only the catalog and Info numbers and the
// encryption mark from the trailers and cross-reference stream dictionaries
// reachable from the last startxref. The cross-reference data itself is
// never used; objects are found by searching the bytes.
#include "lex/lex.h"
#include "load/load.h"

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

// Offset of the last startxref keyword, or -1.
int64_t last_startxref(const doc *d)
{
    int64_t last = -1;
    for (int64_t hit = find_kw(d->data, d->size, 0, "startxref"); hit >= 0;
         hit = find_kw(d->data, d->size, hit + 9, "startxref"))
        last = hit;
    return last;
}

// Reads /Root, /Info and /Encrypt of every classic trailer after the xref
// keyword at x. Later trailers replace what earlier ones gave.
void read_classic_trailers(doc *d, int64_t x)
{
    const char *data = d->data;
    int64_t size = d->size;
    for (int64_t t = find_kw(data, size, x + 4, "trailer"); t >= 0;
         t = find_kw(data, size, t + 1, "trailer")) {
        int64_t p = skip_ws(data, t + 7, size);
        if (p >= size)
            continue;
        int64_t e = find_kw(data, size, p, "startxref");
        if (e < 0)
            e = size;
        if (e <= p || data[p] != '<')
            continue;
        for (int64_t r = find_name(data, size, p, e, "Root"); r >= 0;
             r = find_name(data, size, r + 1, e, "Root")) {
            int64_t v = int_after_name(data, e, r, 4);
            if (v >= 0) {
                d->trailer_root = v;
                break;
            }
        }
        for (int64_t r = find_name(data, size, p, e, "Info"); r >= 0;
             r = find_name(data, size, r + 1, e, "Info")) {
            int64_t v = int_after_name(data, e, r, 4);
            if (v >= 0) {
                d->trailer_info = v;
                break;
            }
        }
        if (find_name(data, size, p, e, "Encrypt") >= 0)
            d->encrypted = 1;
    }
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

void discover_trailer(doc *d)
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
            read_classic_trailers(d, x);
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
