// A dictionary's own text: its bytes with the objects found nested inside
// it taken out. A file can nest "N 0 obj << ... >>" headers inside another
// object's dictionary, so that each page (or annotation) of a chain holds
// every later one; read whole, each would cost the rest of the chain. A
// reader that resolves the outer object does not take the inner one's keys
// as its own, and the inner one is read in its own right, so the text of
// the outer one stands with a reference in its place.
#include <cstring>

#include "base/owner.h"
#include "base/work.h"
#include "model/model.h"

namespace quarlen {

namespace {

// File entries stand before the object-stream members and in the order of
// their headers (discovery appends them so, and selection keeps the
// order): the first entry that is a member or whose header is at or after
// off.
int32_t first_header_at(const objvec *objs, int64_t off)
{
    int32_t lo = 0, hi = objs->count;
    // The end of a nesting's outermost object is past every header in the
    // file when its dictionaries all close at the end (as a chain's do):
    // one look at the last entry answers that before the search.
    if (hi > 0 && !objs->items[hi - 1].in_objstm && objs->items[hi - 1].hdr_off < off)
        return hi;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (!objs->items[mid].in_objstm && objs->items[mid].hdr_off < off)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The first entry after e in file order: the next one in the table, when
// e is one of its entries.
int32_t next_after(const objvec *objs, const obj_entry *e)
{
    if (e >= objs->items && e < objs->items + objs->count)
        return (int32_t)(e - objs->items) + 1;
    return first_header_at(objs, e->dict_off + 1);
}

// Where the dictionary of a nested entry ends (just past its ">>"), or -1.
int64_t nested_end(const doc *d, const obj_entry *f)
{
    span fd = obj_dict(d, f);
    return fd.p ? f->dict_off + fd.n : -1;
}

bool marked(const doc *d, const unsigned char *marks, const obj_entry *f)
{
    return f->num >= 1 && f->num <= d->max_num && marks[f->num];
}

// The generation a reference to f is written with: the writer's, which
// knows no other than 0 .. 65535.
int64_t ref_gen(const obj_entry *f) { return f->gen < 0 || f->gen > 65535 ? 0 : f->gen; }

// Walks the outermost marked objects nested in e's dictionary t, in file
// order: kept(from, to) for each run of e's own bytes, ref(f) for each
// object taken out. False when there is none (nothing was reported).
template <class Kept, class Ref>
bool walk_own(const doc *d, const obj_entry *e, span t, const unsigned char *marks, Kept kept, Ref ref)
{
    const objvec *objs = &d->objs;
    const int32_t n = objs->count;
    const int64_t close_at = e->dict_off + t.n - 2; // the ">>"
    int32_t j = next_after(objs, e);
    int64_t from = e->dict_off; // the next byte of the outer text to keep
    int64_t stepped = 0;
    bool spliced = false;
    while (j < n && !objs->items[j].in_objstm && objs->items[j].hdr_off < close_at) {
        const obj_entry *f = &objs->items[j];
        stepped++;
        int64_t end = marked(d, marks, f) ? nested_end(d, f) : -1;
        if (end < 0 || end > close_at || f->hdr_off < from) {
            j++;
            continue;
        }
        kept(from, f->hdr_off);
        ref(f);
        from = end;
        spliced = true;
        j = first_header_at(objs, end);
    }
    work_add(work_bytes_stepped, (uint64_t)stepped);
    if (spliced)
        kept(from, e->dict_off + t.n);
    return spliced;
}

// " N G R ": at most 18 bytes.
const int64_t ref_room = 24;

} // namespace

namespace {

// Writes " N G R " for f at q; returns the end.
char *put_ref(char *q, const obj_entry *f)
{
    *q++ = ' ';
    q = put_dec(q, f->num);
    *q++ = ' ';
    q = put_dec(q, ref_gen(f));
    *q++ = ' ';
    *q++ = 'R';
    *q++ = ' ';
    return q;
}

// What one walk found, where it found few enough to keep: the kept runs
// of the outer text, each followed by the object taken out after it (the
// last run by none). A chain of nested objects takes one out of each.
struct own_pieces {
    static const int most = 16;
    int64_t from[most + 1], to[most + 1];
    const obj_entry *out[most];
    int runs, refs;
    bool overflow;
};

// The text from the pieces, when none of the kept bytes is a NUL: the
// runs and references are then the text as it stands before its names are
// decoded, so it is written once, where dict_text_copy would copy it again.
// Null (nothing allocated) where a NUL stands in a run, or without memory.
char *own_text_direct(const doc *d, const own_pieces &pc, bool *nul)
{
    *nul = false;
    // The references are written first, so that the text's block has its
    // exact length, as dict_text_copy would give it (the room counted for
    // them is the most one can take).
    char refs[own_pieces::most][ref_room];
    int64_t ref_n[own_pieces::most];
    int64_t len = 0;
    for (int i = 0; i < pc.runs; i++) {
        if (memchr(d->data + pc.from[i], 0, (size_t)(pc.to[i] - pc.from[i]))) {
            *nul = true;
            return nullptr;
        }
        len += pc.to[i] - pc.from[i];
    }
    for (int i = 0; i < pc.refs; i++) {
        ref_n[i] = put_ref(refs[i], pc.out[i]) - refs[i];
        len += ref_n[i];
    }
    char *buf = (char *)mem_malloc((size_t)len + 1);
    if (!buf)
        return nullptr;
    char *q = buf;
    for (int i = 0; i < pc.runs; i++) {
        memcpy(q, d->data + pc.from[i], (size_t)(pc.to[i] - pc.from[i]));
        q += pc.to[i] - pc.from[i];
        if (i < pc.refs) {
            memcpy(q, refs[i], (size_t)ref_n[i]);
            q += ref_n[i];
        }
    }
    *q = 0;
    work_add(work_texts_copied, 1);
    work_add(work_bytes_copied, (uint64_t)(q - buf));
    decode_name_escapes(buf, q - buf);
    return buf;
}

} // namespace

char *obj_own_dict_text(const doc *d, const obj_entry *e, const unsigned char *marks)
{
    return obj_own_dict_text_with(d, e, marks, false);
}

char *obj_own_dict_text_with(const doc *d, const obj_entry *e, const unsigned char *marks, bool plain)
{
    if (!e || e->in_objstm || !marks || e->dict_off < 0)
        return nullptr;
    span t = obj_dict(d, e);
    if (!t.p)
        return nullptr;
    // First the room, then the bytes: the outer text can be far longer
    // than what is left of it. The walk keeps what it found while that is
    // a few pieces, so that the bytes need no second walk.
    int64_t room = 0;
    own_pieces pc;
    pc.runs = pc.refs = 0;
    pc.overflow = false;
    if (!walk_own(
            d, e, t, marks,
            [&](int64_t a, int64_t b) {
                room += b - a;
                if (pc.runs <= own_pieces::most) {
                    pc.from[pc.runs] = a;
                    pc.to[pc.runs] = b;
                    pc.runs++;
                }
            },
            [&](const obj_entry *f) {
                room += ref_room;
                if (pc.refs < own_pieces::most)
                    pc.out[pc.refs++] = f;
                else
                    pc.overflow = true;
            }))
        return nullptr;
    if (!pc.overflow && !plain) {
        bool nul;
        char *own = own_text_direct(d, pc, &nul);
        if (own || !nul)
            return own; // without memory: null, as below
    }
    // Counted: without it the whole text would be read, which can differ.
    mem_owner<char[]> buf((char *)mem_malloc((size_t)room + 1));
    if (!buf)
        return nullptr;
    char *q = buf.get();
    walk_own(
        d, e, t, marks,
        [&](int64_t a, int64_t b) {
            memcpy(q, d->data + a, (size_t)(b - a));
            q += b - a;
        },
        [&](const obj_entry *f) { q = put_ref(q, f); });
    char *own = dict_text_copy({buf.get(), q - buf.get()});
    if (own) {
        work_add(work_texts_copied, 1);
        work_add(work_bytes_copied, (uint64_t)(q - buf.get()));
    }
    return own;
}

} // namespace quarlen
