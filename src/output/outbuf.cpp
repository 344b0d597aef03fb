// The output buffer: one block that grows by doubling, with a NUL kept just
// past the bytes. Two bounds keep a hostile input from driving memory use
// without limit: the block never grows past 1 GiB, and an append of more
// than 256 MiB never makes it grow. An append that cannot be honoured marks
// the buffer failed; every later append is ignored, so the writer can tell
// an incomplete output from a whole one and never writes it.
//
// The block is not one of the growable arrays (base/growable.h), whose
// growth doubles or refuses: this one stops doubling at its bound instead
// (a block of 768 MiB grows to 1 GiB, not to nothing), refuses large
// appends however much room is left to double into, and once refused it
// stays failed. Which appends are honoured decides whether an output is
// written, so these rules are its own.
//
// Large stream data are not copied at all: the output notes where they lie
// (the input's bytes live until the write is done) and the final write
// takes them from there, so a file of hundreds of megabytes is not held
// twice in memory.
#include <cstring>

#include "base/base.h"
#include "output/output.h"

namespace quarlen {

namespace {

const uint64_t first_cap = 1ull << 20;          // 1 MiB
const uint64_t max_cap = 1ull << 30;            // 1 GiB, NUL included
const uint64_t max_growing_append = 1ull << 28; // 256 MiB

// Makes room for n more bytes and the NUL; false when a bound or the
// allocator refuses.
bool buf_grow(outbuf *b, uint64_t n)
{
    if (n > max_growing_append || n >= max_cap - b->len)
        return false;
    uint64_t need = b->len + n + 1;
    uint64_t cap = b->cap;
    while (cap < need) {
        cap *= 2;
        if (cap > max_cap)
            cap = max_cap;
    }
    void *p = mem_realloc(b->buf, (size_t)cap);
    if (!p)
        return false;
    b->buf = (char *)p;
    b->cap = cap;
    return true;
}

} // namespace

void buf_reserve(outbuf *b, uint64_t want)
{
    if (b->buf || b->failed)
        return;
    uint64_t cap = want < first_cap ? first_cap : want > max_cap ? max_cap : want;
    // Only the estimate is spare: without it the buffer starts small and
    // grows, with the same bytes in the end.
    void *p = cap > first_cap ? mem_malloc_spare((size_t)cap) : mem_malloc((size_t)cap);
    if (!p && cap > first_cap) {
        cap = first_cap; // the estimate was too greedy; start small instead
        p = mem_malloc((size_t)cap);
    }
    if (!p) {
        b->failed = 1;
        return;
    }
    b->buf = (char *)p;
    b->cap = cap;
    b->len = 0;
    b->buf[0] = '\0';
}

void buf_bytes(outbuf *b, const void *bytes, uint64_t n)
{
    if (b->failed)
        return;
    if (!b->buf) {
        buf_reserve(b, first_cap);
        if (!b->buf)
            return;
    }
    if (n >= b->cap - b->len && !buf_grow(b, n)) {
        b->failed = 1;
        return;
    }
    if (n > 0)
        memcpy(b->buf + b->len, bytes, (size_t)n);
    b->len += n;
    b->buf[b->len] = '\0';
}

void buf_str(outbuf *b, const char *text) { buf_bytes(b, text, strlen(text)); }

uint64_t out_pos(const outbuf *b, const out_refs *r) { return b->flushed + b->len + r->total; }

void out_data(outbuf *b, out_refs *r, const char *p, uint64_t n)
{
    if (b->failed)
        return;
    if (n < out_ref_min || !r->reserve(r->count + 1)) {
        buf_bytes(b, p, n); // small, or no room to note it: copy
        return;
    }
    // The whole output, its NUL included, stays within the buffer's bound
    // even when most of it is referenced.
    uint64_t pos = out_pos(b, r);
    if (pos >= max_cap || n >= max_cap - pos) {
        b->failed = 1;
        return;
    }
    r->push(out_ref{b->len, p, n}); // room made above
    r->total += n;
}

void out_written(outbuf *b, out_refs *r)
{
    b->flushed += b->len;
    b->len = 0;
    if (b->buf)
        b->buf[0] = '\0';
    r->count = 0;
}

void buf_dec(outbuf *b, int64_t v)
{
    char text[24];
    buf_bytes(b, text, (uint64_t)(put_dec(text, v) - text));
}

} // namespace quarlen
