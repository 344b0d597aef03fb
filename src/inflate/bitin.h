// The decoder's view of its input and output: a bit reader over the
// compressed bytes (least significant bit first) and the caller's output
// buffer.
#ifndef QUARLEN_INFLATE_BITIN_H
#define QUARLEN_INFLATE_BITIN_H

#include <cstdint>
#include <cstring>

namespace quarlen {

// Bits of the bytes before `next` that are not consumed yet sit in the low
// `count` bits of `buf`, the next bit lowest. Above them `buf` holds either
// further input bytes in order (read ahead but not yet counted) or zeros
// once the input is used up, so a lookup that peeks past `count` sees the
// true next bits or zeros, never stale ones.
struct bit_in {
    const unsigned char *next;
    const unsigned char *end;
    uint64_t buf;
    unsigned count;
};

struct byte_out {
    unsigned char *begin;
    unsigned char *next;
    unsigned char *end;
};

// How decoding of a block (or of the whole stream) stopped.
enum block_end {
    END_BLOCK,    // the end-of-block code, or a stored block copied
    END_FORMAT,   // the data break the format: decoding stops, what came out stands
    END_FULL,     // the output buffer has no room for what comes next
    END_NO_INPUT, // a bit was needed beyond the last input byte
};

// Tops the buffer up to at least 56 bits with one unaligned 8-byte load.
// Only valid while 8 or more input bytes remain. The bytes that do not fit
// whole are loaded but not counted; the next refill loads them again.
inline void refill_fast(bit_in *in)
{
    uint64_t word;
    memcpy(&word, in->next, 8);
    in->buf |= word << in->count;
    in->next += (63 - in->count) >> 3;
    in->count |= 56;
}

// Tops the buffer up a byte at a time: at least 56 bits, or all that is left.
inline void refill(bit_in *in)
{
    if (in->end - in->next >= 8) {
        refill_fast(in);
        return;
    }
    while (in->count <= 56 && in->next < in->end) {
        in->buf |= (uint64_t)*in->next++ << in->count;
        in->count += 8;
    }
}

inline void drop_bits(bit_in *in, unsigned n)
{
    in->buf >>= n;
    in->count -= n;
}

// The next n bits (n <= 32) as a number, first bit lowest; -1 when the
// input ends before the last of them.
inline int64_t bits(bit_in *in, unsigned n)
{
    if (in->count < n) {
        refill(in);
        if (in->count < n)
            return -1;
    }
    uint64_t v = in->buf & ((1ull << n) - 1);
    drop_bits(in, n);
    return (int64_t)v;
}

// Gives back the whole bytes read ahead and drops the rest of the current
// byte, so that `next` is the first byte not yet touched: stored blocks
// continue on a byte boundary.
inline void align_to_byte(bit_in *in)
{
    in->next -= in->count >> 3;
    in->buf = 0;
    in->count = 0;
}

} // namespace quarlen

#endif
