// Stream extents and pruning: fixes where each stream's data ends, trusting
// /Length only when the bytes at the claimed end look like the end of a
// stream and searching for endstream otherwise (a missing or unreadable
// /Length included), then drops streams without endobj and false entries
// whose header lies inside another stream's data.
#include <algorithm>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "lex/kwlist.h"
#include "load/load.h"
#include "load/head_memo.h"
#include "load/load_testing.h"
#include "load/numindex.h"

namespace quarlen {

namespace {

// The table's index by number, made when the first indirect length asks
// for it: most files give their lengths directly or have no stream, and
// on a file of a million objects the index costs more than the stage.
// The stage writes no number, so the index made then is the one it would
// have been at the start.
struct length_index {
    numindex idx;
    bool built;
    // The last indirect length read: many streams may name one object,
    // and its body may be a digit run as long as the file.
    int64_t last_num;
    int64_t last_len;
};

const obj_entry *first_numbered(const doc *d, length_index *li, int64_t v)
{
    if (!li->built) {
        numindex_build(&li->idx, &d->objs);
        li->built = true;
    }
    return numindex_first(&li->idx, &d->objs, v);
}

// Reads the integer that an indirect /Length names: the body of the first
// entry numbered v must be "<num> <gen> obj <integer>". -1 when unusable.
int64_t indirect_length(const doc *d, length_index *li, int64_t v)
{
    if (li->last_num == v)
        return li->last_len;
    li->last_num = v;
    li->last_len = -1;
    const obj_entry *t = first_numbered(d, li, v);
    if (!t || t->has_stream)
        return -1;
    const span file = {d->data, d->size};
    int64_t p = t->hdr_off;
    parse_int_at(file, &p);
    p = skip_ws(file, p);
    if (p < file.n && is_digit((unsigned char)file.p[p]))
        parse_int_at(file, &p);
    p = skip_ws(file, p);
    if (kw_at(file, p, "obj"))
        p = skip_ws(file, past_kw(p, "obj"));
    int64_t n = parse_int_at(file, &p);
    work_add(work_bytes_stepped, (uint64_t)(p - t->hdr_off));
    li->last_len = n >= 0 ? n : -1;
    return li->last_len;
}

// True when an "R" ending a reference stands at p, before end.
bool r_at(const char *data, int64_t p, int64_t end)
{
    if (p >= end || data[p] != 'R')
        return false;
    return p + 1 == end || !is_alnum((unsigned char)data[p + 1]);
}

// The value of one /Length occurrence whose value starts at p (after white
// space), limit = the stream keyword. Sets *indirect when the value is a
// reference. -1 when this occurrence gives nothing.
int64_t length_value(const char *data, int64_t p, int64_t limit, bool *indirect)
{
    const span head = {data, limit};
    *indirect = false;
    if (data[p] == '[') {
        int64_t best = -1;
        int64_t c = p + 1;
        while (c < limit && data[c] != ']') {
            int64_t before = c;
            int64_t v = parse_int_at(head, &c);
            if (v >= 0)
                best = v;
            if (c == before)
                c++;
        }
        return best;
    }
    if (!is_digit((unsigned char)data[p]) && data[p] != '-')
        return -1;
    int64_t c = p;
    int64_t v = parse_int_at(head, &c);
    if (v < 0)
        return -1;
    // Look for "<gen> R" after the number.
    int64_t q = skip_ws(head, c);
    if (q < limit && is_digit((unsigned char)data[q])) {
        parse_int_at(head, &q);
        q = skip_ws(head, q);
        if (r_at(data, q, limit))
            *indirect = true;
    }
    return v;
}

// The stream's declared length, or -1 when no /Length is usable: the
// first /Length whose value says something decides.
int64_t stream_length(const doc *d, length_index *li, head_memo *memo, const obj_entry *e)
{
    const char *data = d->data;
    int64_t limit = e->stream_kw_off;
    const span head = {data + e->dict_off, limit - e->dict_off};
    const key length = "Length";
    return first_deciding(head, length, memo, -1, [&](span h, int64_t at, int64_t *out) {
        int64_t p = skip_ws(h, past_name(at, length)) + e->dict_off;
        if (p >= limit) {
            *out = -1;
            return true;
        }
        bool indirect;
        int64_t v = length_value(data, p, limit, &indirect);
        if (v < 0)
            return false;
        *out = indirect ? indirect_length(d, li, v) : v;
        return true;
    });
}

// Whether data at c looks like the end of stream data: space characters,
// then "endst" or "endobj".
bool length_fits(const doc *d, int64_t data_off, int64_t len)
{
    if (len > d->size - data_off)
        return false; // also keeps data_off + len from overflowing
    int64_t a = data_off + len;
    while (a < d->size && is_c_space((unsigned char)d->data[a]))
        a++;
    if (a + 5 >= d->size)
        return false;
    const char *s = d->data + a;
    if (s[0] == 'e' && s[1] == 'n' && s[2] == 'd' && s[3] == 's' && s[4] == 't')
        return true;
    return s[0] == 'e' && s[1] == 'n' && s[2] == 'd' && s[3] == 'o' && s[4] == 'b' && s[5] == 'j';
}

// End of the data when the length is not trusted: the line end before the
// next endstream keyword, or the end of the file.
int64_t searched_end(const doc *d, const kwlist *endstream, int64_t data_off)
{
    int64_t e = kwlist_find(endstream, {d->data, d->size}, data_off + 1);
    if (e < 0)
        return d->size;
    if (d->data[e - 1] == '\n') {
        e--;
        if (e > data_off && d->data[e - 1] == '\r')
            e--;
    } else if (d->data[e - 1] == '\r') {
        e--;
    }
    return e;
}

// endobj_hint: where the last endobj lookup stood; streams come in file
// order, so the lookups mostly move forward.
void settle_one(doc *d, length_index *li, head_memo *memo, const kwlist *endstream,
                const kwlist *endobj, int64_t *endobj_hint, obj_entry *e)
{
    // A stream without a usable length (none given, or one held by an
    // object not read yet: a length in an object stream, as producers that
    // compress their objects write it) ends where a reader looks for its
    // end, at the next endstream: dropping it would drop a font, an image
    // or a page's content that every reader shows.
    int64_t len = stream_length(d, li, memo, e);
    int64_t end = len >= 0 && length_fits(d, e->data_off, len) ? e->data_off + len
                                                               : searched_end(d, endstream, e->data_off);
    e->data_end = std::max(end, e->data_off);
    e->endobj_off = kwlist_find_near(endobj, {d->data, d->size}, e->data_end + 1, endobj_hint);
}

} // namespace

void settle_stream_extents(doc *d)
{
    length_index li = {};
    li.last_num = -1;
    // The lists of the load, or of a pass made here when the stage runs
    // on its own.
    file_keywords own;
    if (!d->keywords)
        file_keywords_build(&own, {d->data, d->size});
    const kwlist &endstream = d->keywords ? d->keywords->endstream : own.endstream;
    const kwlist &endobj = d->keywords ? d->keywords->endobj : own.endobj;
    int32_t n = d->objs.count;
    int64_t hint = 0;
    head_memo memo = {};
    for (int32_t i = 0; i < n; i++)
        if (d->objs.items[i].has_stream)
            settle_one(d, &li, &memo, &endstream, &endobj, &hint, &d->objs.items[i]);
    if (!d->keywords)
        file_keywords_free(&own);
    if (li.built)
        numindex_free(&li.idx);
}

void settle_streams(doc *d)
{
    settle_stream_extents(d);
    prune_objects(d);
}

} // namespace quarlen
