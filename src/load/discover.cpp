// Object discovery: every "obj" keyword in the file is a candidate header.
// The object and generation numbers are read backwards from it, the body is
// classified (dictionary with stream, dictionary alone, anything else) and
// its end found. Headers inside stream data are found too; pruning removes
// them later.
#include <climits>

#include "base/base.h"
#include "lex/lex.h"
#include "load/closes.h"
#include "lex/kwlist.h"
#include "load/load.h"

namespace quarlen {

namespace {

// Largest value accumulated from a digit run; longer runs saturate, so an
// absurd object number stays out of every range instead of overflowing.
const int64_t saturated = INT64_MAX;

int64_t digits_value(const char *data, int64_t from, int64_t to)
{
    int64_t v = 0;
    for (int64_t i = from; i <= to; i++) {
        int digit = data[i] - '0';
        if (v > (saturated - digit) / 10)
            return saturated;
        v = v * 10 + digit;
    }
    return v;
}

// Reads the header that ends with the obj keyword at p. Fills num, gen and
// hdr_off and returns true when the bytes before p are "<num> <gen> ".
bool parse_header_backwards(const char *data, int64_t p, obj_entry *e)
{
    const unsigned char *u = (const unsigned char *)data;
    int64_t i = p - 1;
    while (is_c_space(u[i])) {
        i--;
        if (i <= 0)
            return false;
    }
    if (!is_digit(u[i]))
        return false;
    int64_t j = i; // generation number is data[j .. i]
    while (is_digit(u[j - 1])) {
        j--;
        if (j <= 0)
            return false;
    }
    int64_t k = j - 1;
    if (k <= 0)
        return false;
    int64_t m;
    while (is_c_space(u[k])) {
        k--;
        if (k <= 0)
            break;
    }
    if (k <= 0) {
        // The scan reached the first byte: a one-digit object number there.
        if (!is_digit(u[0]))
            return false;
        k = 0;
        m = 0;
    } else {
        if (!is_digit(u[k]))
            return false;
        m = k;
        while (m > 0 && is_digit(u[m - 1]))
            m--;
        if (m > 0 && is_alpha(u[m - 1]))
            return false;
    }
    int64_t num = digits_value(data, m, k);
    if (num <= 0)
        return false;
    e->num = num;
    int64_t gen = digits_value(data, j, i);
    e->gen = gen > INT32_MAX ? INT32_MAX : (int32_t)gen;
    e->hdr_off = m;
    return true;
}

// First byte of stream data after the stream keyword at s: spaces and tabs,
// then one line end (CR LF, CR or LF).
int64_t stream_data_start(const char *data, int64_t size, int64_t s)
{
    int64_t d = past_kw(s, "stream");
    while (d < size && is_blank((unsigned char)data[d]))
        d++;
    if (d < size) {
        if (data[d] == '\r')
            d += (d + 1 < size && data[d + 1] == '\n') ? 2 : 1;
        else if (data[d] == '\n')
            d += 1;
    }
    return d;
}

struct discovery {
    doc *d;
    kwlist endobj; // every endobj keyword
    kwlist obj;    // every obj keyword
    // The dictionary starts of all headers, in file order, and their
    // closes, worked out together before any entry is made (the starts
    // are dropped once the closes are known); null when there was no
    // memory, and each header then searches on its own.
    growable<int64_t, int64_t, 1024, growth::spare> dict_starts;
    bool starts_lost; // the starts could not all be held
    int64_t *dict_closes;
    int64_t dict_count; // the starts gathered, and so the closes
    int64_t dict_next; // the next dictionary start to be classified
    bool collecting;   // first pass: only the starts are gathered
    // Where the last endobj and obj lookups stood: candidates come in file
    // order, so their lookups mostly move forward.
    int64_t endobj_hint, obj_hint;
};

// The first byte of the body after the obj keyword at p.
int64_t body_start(const char *data, int64_t size, int64_t p)
{
    // A comment between obj and the value is white space to a reader.
    return skip_ws({data, size}, past_kw(p, "obj"));
}

void collect_start(discovery *ds, int64_t q)
{
    if (ds->starts_lost)
        return; // already given up for want of memory
    if (!ds->dict_starts.push(q)) {
        ds->dict_starts.release();
        ds->starts_lost = true;
    }
}

// The close of the dictionary at q over the rest of the file.
int64_t close_of(discovery *ds, int64_t q)
{
    // The second pass meets the dictionary starts in the order the first
    // one gathered them: both take the same candidates through the same
    // tests.
    if (ds->dict_closes && ds->dict_next < ds->dict_count)
        return ds->dict_closes[ds->dict_next++];
    return find_dict_close({ds->d->data, ds->d->size}, q);
}

// Classifies the body of the header whose obj keyword is at p and appends
// the entry when its end is known.
void classify_and_append(discovery *ds, int64_t p, obj_entry *e)
{
    doc *d = ds->d;
    const char *data = d->data;
    int64_t size = d->size;
    int64_t q = body_start(data, size, p);
    if (q < size && data[q] == '<') {
        e->dict_off = q;
        // The dictionary's balanced close over the rest of the file; the
        // stream keyword and the cut test are both derived from it.
        int64_t close = close_of(ds, q);
        e->dict_close = close >= 0 ? close : dict_never_closes;
        int64_t s = -1;
        if (close >= 0) {
            int64_t i = skip_ws({data, size}, close + 2);
            if (kw_at({data, size}, i, "stream"))
                s = i;
        }
        if (s >= 0) {
            e->stream_kw_off = s;
            e->has_stream = 1;
            e->data_off = stream_data_start(data, size, s);
            d->objs.push(*e);
            return;
        }
        int64_t end = kwlist_find_near(&ds->endobj, {data, size}, q, &ds->endobj_hint);
        if (end < 0)
            return;
        // The close searched only before endobj: the same close when it
        // lies wholly before it, otherwise none.
        int64_t c = (close >= 0 && close + 1 < end) ? close : -1;
        int64_t o = c > 0 ? kwlist_find_near(&ds->obj, {data, size}, c, &ds->obj_hint) : -1;
        if (c > 0 && o > 0 && o < end)
            e->endobj_off = c + 2; // another header follows: cut after ">>"
        else
            e->endobj_off = end;
        d->objs.push(*e);
        return;
    }
    int64_t end = kwlist_find_near(&ds->endobj, {data, size}, past_kw(p, "obj"), &ds->endobj_hint);
    if (end < 0)
        return;
    e->endobj_off = end;
    d->objs.push(*e);
}

// One candidate: the obj keyword at p.
void visit_candidate(discovery *ds, int64_t p)
{
    if (p < 2 || p > ds->d->size - 4)
        return;
    obj_entry e = blank_entry();
    if (!parse_header_backwards(ds->d->data, p, &e))
        return;
    if (ds->collecting) {
        int64_t q = body_start(ds->d->data, ds->d->size, p);
        if (q < ds->d->size && ds->d->data[q] == '<')
            collect_start(ds, q);
        return;
    }
    classify_and_append(ds, p, &e);
}

// Candidates ahead whose bytes are asked for: headers lie scattered over a
// file far larger than the caches, and each would otherwise be waited for
// in turn.
const int64_t prefetch_ahead = 8;

void visit_all(discovery *ds)
{
    doc *d = ds->d;
    if (ds->obj.pos) {
        for (int64_t i = 0; i < ds->obj.count; i++) {
            // The header before the keyword and the body after it, a few
            // candidates ahead: they lie far apart in a large file.
            if (i + prefetch_ahead < ds->obj.count) {
                int64_t at = ds->obj.pos[i + prefetch_ahead];
                if (at >= 16)
                    __builtin_prefetch(d->data + at - 16);
                if (at + 48 < d->size)
                    __builtin_prefetch(d->data + at + 48);
            }
            visit_candidate(ds, ds->obj.pos[i]);
        }
    } else {
        // Without memory for the keyword list, walk the file directly.
        span file = {d->data, d->size};
        for (int64_t p = find_kw(file, 2, "obj"); p >= 0; p = find_kw(file, p + 1, "obj"))
            visit_candidate(ds, p);
    }
}

} // namespace

void discover_objects(doc *d)
{
    discovery ds = {};
    ds.d = d;
    if (d->keywords) {
        ds.obj = d->keywords->obj;
        ds.endobj = d->keywords->endobj;
    } else {
        kwlist_build_obj_endobj(&ds.obj, &ds.endobj, {d->data, d->size});
    }
    // First every header's dictionary start, then all their closes in one
    // go (a close search per header would cross the same bytes again for
    // every dictionary that is still open), then the entries.
    ds.collecting = true;
    visit_all(&ds);
    ds.collecting = false;
    ds.dict_count = ds.dict_starts.count;
    if (ds.dict_count > 0) {
        ds.dict_closes = (int64_t *)mem_malloc_spare(sizeof(int64_t) * (size_t)ds.dict_count);
        if (ds.dict_closes)
            find_dict_closes(d->data, d->size, ds.dict_starts.items, ds.dict_count, ds.dict_closes);
    }
    // Only the closes are needed from here on; the starts make room for
    // the entries.
    ds.dict_starts.release();
    // Every entry comes from its own obj keyword, so the keywords bound the
    // table; what the headers leave unused is given back after them.
    if (ds.obj.pos && d->objs.count == 0)
        objvec_reserve(&d->objs, ds.obj.count < INT32_MAX ? (int32_t)ds.obj.count : INT32_MAX);
    visit_all(&ds);
    objvec_shrink(&d->objs);
    mem_free(ds.dict_closes);
    if (!d->keywords) {
        kwlist_free(&ds.endobj);
        kwlist_free(&ds.obj);
    }
}

} // namespace quarlen
