// Objects that would copy the same input bytes. Each object is written from
// one stretch of memory (obj_copied: a member's text in its decoded block,
// a stream's dictionary through its data, a plain body in the file), and a
// replacement text is an edited copy of that stretch's dictionary. Where
// headers lack their endobj or dictionaries never close, these stretches
// nest: 200 headers in front of one large stream, or a million tiny headers
// that all run to one endobj, would have the writer copy the same bytes
// once per header, a thousandfold output from a small file.
//
// The rule, so that every byte is written at most once: taking the
// stretches from the one that starts last to the one that starts first
// (at one start, the shorter first, then the lower number), a stretch keeps
// its bytes when it shares none with those kept so far; an object whose
// stretch shares a byte with a kept one is left out (writer.cpp; the
// catalog is written as null). The stretch
// kept is thus the innermost one: the object that a broken one runs into
// keeps its bytes, and the broken one, whose bytes no reader could take as
// one object either, is left out, and a reader takes a number without an
// object as null. Empty stretches share nothing.
//
// In a file without such overlaps the stretches come in ascending order in
// the table, one block after another (the file's objects first, then each
// object stream's members), which one pass over the table confirms without
// sorting anything. Where they ascend but overlap (headers that run into
// the next), the table read backwards is the order the rule takes them in,
// so nothing is gathered or sorted either; only stretches out of order
// are gathered and sorted.
#include <algorithm>
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "model/model.h"
#include "output/output.h"
#include "output/output_testing.h"

namespace quarlen {

namespace {

// Whether the object at table position p is written from the input's
// bytes (its own or a replacement made from them), not as "<< >>".
bool copies_input(const doc *d, const decisions &dec, int32_t p)
{
    const obj_entry *e = &d->objs.items[p];
    if (e->num < 1 || e->num > d->max_num || objs_find(&d->objs, e->num) != e)
        return false; // not the one written for its number
    return dec.copies_input(e->num);
}

uintptr_t addr(const char *p) { return (uintptr_t)p; }

// The blocks the stretches lie in: the file and each decoded object
// stream, by address.
struct blocks {
    mem_owner<uintptr_t[]> starts;
    mem_owner<unsigned char[]> seen;
    int32_t count = 0;
};

bool blocks_make(const doc *d, blocks *b)
{
    int32_t n = d->arena.count + 1;
    // Spare: without them the sort below decides, to the same result.
    b->starts.reset((uintptr_t *)mem_malloc_spare(sizeof(uintptr_t) * (size_t)n));
    b->seen.reset((unsigned char *)mem_calloc_spare((size_t)n, 1));
    if (!b->starts || !b->seen)
        return false;
    b->starts[0] = addr(d->data);
    for (int32_t i = 0; i < d->arena.count; i++)
        b->starts[i + 1] = addr((const char *)d->arena.items[i]);
    std::sort(b->starts.get(), b->starts.get() + n);
    b->count = n;
    return true;
}

// The block holding address a: the last one that starts at or before it.
int32_t block_of(const blocks *b, uintptr_t a)
{
    const uintptr_t *s = b->starts.get();
    return (int32_t)(std::upper_bound(s, s + b->count, a) - s) - 1;
}

// True when, in table order, each block's stretches come one after another
// in ascending order and no block is returned to: then no two overlap.
// False also when the check itself could not get its memory.
bool disjoint_in_order(const doc *d, const decisions &dec)
{
    blocks b;
    if (!blocks_make(d, &b))
        return false;
    int32_t cur = -1;
    uintptr_t lo = 0, hi = 0, end = 0;
    for (int32_t p = 0; p < d->objs.count; p++) {
        if (!copies_input(d, dec, p))
            continue;
        span s = obj_copied(d, &d->objs.items[p]);
        if (s.n <= 0)
            continue;
        uintptr_t a = addr(s.p);
        if (cur < 0 || a < lo || a >= hi) {
            int32_t k = block_of(&b, a);
            if (k < 0 || b.seen[k])
                return false;
            b.seen[k] = 1;
            cur = k;
            lo = b.starts[k];
            hi = k + 1 < b.count ? b.starts[k + 1] : UINTPTR_MAX;
            end = lo;
        }
        if (a < end)
            return false;
        end = a + (uintptr_t)s.n;
    }
    return true;
}

// 16 bytes, since a file of tiny objects may have millions: the length is
// noted when it fits in 32 bits and asked for again otherwise.
struct stretch {
    uintptr_t start;
    int32_t pos;
    uint32_t len;
};
const uint32_t long_stretch = UINT32_MAX;

uintptr_t end_of(const doc *d, const stretch &s)
{
    if (s.len != long_stretch)
        return s.start + s.len;
    return s.start + (uintptr_t)obj_copied(d, &d->objs.items[s.pos]).n;
}

} // namespace

bool shared_stretches(const doc *d, const decisions &dec, mem_owner<unsigned char[]> *shared)
{
    return shared_stretches_with(d, dec, false, shared);
}

// The sweep below for stretches that start in ascending table order (the
// objects of a file, one running into the next): the table read backwards
// is the order wanted, so the stretches need not be gathered first, which
// for a file of millions of tiny headers would be 16 bytes more per
// object. The order is checked on the way; 1 when it held and *shared is
// the result, -1 when it did not (*shared is then to be discarded), 0
// without memory.
int shared_descending(const doc *d, const decisions &dec, mem_owner<unsigned char[]> *shared)
{
    shared->reset((unsigned char *)mem_calloc((size_t)d->objs.count + 1, 1));
    if (!*shared)
        return 0;
    uintptr_t lowest_kept = UINTPTR_MAX;
    uintptr_t next_start = UINTPTR_MAX; // of the stretch after this one
    for (int32_t p = d->objs.count - 1; p >= 0; p--) {
        if (!copies_input(d, dec, p))
            continue;
        span s = obj_copied(d, &d->objs.items[p]);
        if (s.n <= 0)
            continue;
        uintptr_t a = addr(s.p);
        if (a >= next_start)
            return -1;
        next_start = a;
        if (a + (uintptr_t)s.n > lowest_kept)
            (*shared)[p] = 1;
        else
            lowest_kept = a;
    }
    return 1;
}

bool shared_stretches_with(const doc *d, const decisions &dec, bool plain, mem_owner<unsigned char[]> *shared)
{
    shared->reset();
    if (!plain && disjoint_in_order(d, dec))
        return true;
    if (!plain) {
        int done = shared_descending(d, dec, shared);
        if (done >= 0)
            return done == 1;
        shared->reset();
    }
    int32_t n = 0;
    mem_owner<stretch[]> all((stretch *)mem_malloc(sizeof(stretch) * ((size_t)d->objs.count + 1)));
    shared->reset((unsigned char *)mem_calloc((size_t)d->objs.count + 1, 1));
    if (!all || !*shared)
        return false;
    for (int32_t p = 0; p < d->objs.count; p++) {
        if (!copies_input(d, dec, p))
            continue;
        span s = obj_copied(d, &d->objs.items[p]);
        if (s.n > 0)
            all[n++] = stretch{addr(s.p), p, s.n < (int64_t)long_stretch ? (uint32_t)s.n : long_stretch};
    }
    // From the last start to the first (starts that ascend in table order
    // never get here: shared_descending takes them).
    const obj_entry *items = d->objs.items;
    std::sort(all.get(), all.get() + n, [&](const stretch &x, const stretch &y) {
        if (x.start != y.start)
            return x.start > y.start;
        uintptr_t ex = end_of(d, x), ey = end_of(d, y);
        if (ex != ey)
            return ex < ey;
        return items[x.pos].num < items[y.pos].num;
    });
    if (plain) {
        // The rule as it reads: each stretch against every one kept before it.
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = 0; j < i; j++) {
                uintptr_t a0 = all[i].start, a1 = end_of(d, all[i]);
                uintptr_t b0 = all[j].start, b1 = end_of(d, all[j]);
                if (!(*shared)[all[j].pos] && a0 < b1 && b0 < a1) {
                    (*shared)[all[i].pos] = 1;
                    break;
                }
            }
        return true;
    }
    // Every stretch kept so far starts at or after the one at hand, and
    // they are disjoint: the one at hand shares a byte with one of them
    // exactly when it reaches past the lowest start among them.
    uintptr_t lowest_kept = UINTPTR_MAX;
    for (int32_t i = 0; i < n; i++) {
        if (end_of(d, all[i]) > lowest_kept)
            (*shared)[all[i].pos] = 1;
        else
            lowest_kept = all[i].start;
    }
    return true;
}

} // namespace quarlen
