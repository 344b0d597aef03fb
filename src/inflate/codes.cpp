// The data of a Huffman-coded block: literals and length/distance matches
// up to the end-of-block code.
//
// Two loops share the work. The fast one runs while at least 8 input bytes
// and MATCH_ROOM output bytes remain: after its refill 56 bits are at hand,
// more than the longest literal/length code with its extra bits plus the
// longest distance code with its extra bits (15 + 5 + 15 + 13 = 48), and a
// match cannot overrun the output. The careful loop handles the rest one
// symbol at a time and decides, from the bits really there, whether the
// input ran out before a code or field was complete.
#include "inflate/huffman.h"

namespace quarlen {

namespace {

// The longest match (258) plus the 7 bytes that copying in 8-byte words
// may write beyond it.
constexpr int64_t MATCH_ROOM = 258 + 8;

inline uint32_t low_bits(uint64_t buf, unsigned n)
{
    return (uint32_t)(buf & ((1ull << n) - 1));
}

// Copies len bytes from dist bytes back, where the output has room for
// len + 7 more bytes. Works in 8-byte words, each read from bytes that are
// already final; a short distance first lays out enough of its repeating
// pattern that a source a whole number of periods back is 8 or more away.
inline void copy_match_wide(unsigned char *to, unsigned dist, unsigned len)
{
    unsigned char *end = to + len;
    if (dist == 1) {
        memset(to, to[-1], len);
        return;
    }
    unsigned reach = dist;
    if (dist < 8) {
        while (reach < 8)
            reach += dist;
        unsigned lead = reach - dist;
        for (unsigned i = 0; i < lead && to < end; ++i, ++to)
            *to = to[-(int)dist];
    }
    const unsigned char *from = to - reach;
    while (to < end) {
        uint64_t word;
        memcpy(&word, from, 8);
        memcpy(to, &word, 8);
        from += 8;
        to += 8;
    }
}

// Copies exactly len bytes from dist bytes back.
inline void copy_match_exact(unsigned char *to, unsigned dist, unsigned len)
{
    const unsigned char *from = to - dist;
    if (dist >= len) {
        memcpy(to, from, len);
        return;
    }
    for (unsigned i = 0; i < len; ++i)
        to[i] = from[i];
}

// Runs symbols while the room for the fast path lasts. END_BLOCK with
// *done clear means: out of room, carry on carefully. Works on copies of
// the reader and output position, which the compiler keeps in registers.
enum block_end codes_fast(bit_in *in, byte_out *out, const huff_table *litlen,
                          const huff_table *dist, bool *done)
{
    bit_in b = *in;
    unsigned char *to = out->next;
    enum block_end result = END_BLOCK;

    while (b.end - b.next >= 8 && out->end - to >= MATCH_ROOM) {
        refill_fast(&b);
        uint32_t e = peek_entry(litlen, b.buf);
        if (entry_kind(e) == KIND_LITERAL) {
            drop_bits(&b, entry_bits(e));
            *to++ = (unsigned char)entry_value(e);
            continue;
        }
        if (entry_kind(e) != KIND_LENGTH) {
            // End of block, a length symbol without a length, or no code
            // at all within the 15 bits there certainly are.
            if (entry_kind(e) == KIND_END) {
                drop_bits(&b, entry_bits(e));
                *done = true;
            } else {
                result = END_FORMAT;
            }
            break;
        }
        unsigned len = entry_value(e) + low_bits(b.buf >> entry_bits(e), entry_extra(e));
        drop_bits(&b, entry_bits(e) + entry_extra(e));

        e = peek_entry(dist, b.buf);
        if (entry_kind(e) != KIND_LENGTH) {
            result = END_FORMAT;
            break;
        }
        unsigned back = entry_value(e) + low_bits(b.buf >> entry_bits(e), entry_extra(e));
        drop_bits(&b, entry_bits(e) + entry_extra(e));
        if (back > (uint64_t)(to - out->begin)) {
            result = END_FORMAT;
            break;
        }
        copy_match_wide(to, back, len);
        to += len;
    }
    *in = b;
    out->next = to;
    return result;
}

// One symbol, every check made. END_BLOCK with *done clear: carry on.
enum block_end codes_careful(bit_in *in, byte_out *out, const huff_table *litlen,
                             const huff_table *dist, bool *done)
{
    uint32_t e;
    enum block_end r = decode(in, litlen, &e);
    if (r != END_BLOCK)
        return r;
    switch (entry_kind(e)) {
    case KIND_LITERAL:
        if (out->next == out->end)
            return END_FULL;
        *out->next++ = (unsigned char)entry_value(e);
        return END_BLOCK;
    case KIND_END:
        *done = true;
        return END_BLOCK;
    case KIND_LENGTH:
        break;
    default:
        return END_FORMAT;
    }
    int64_t extra = bits(in, entry_extra(e));
    if (extra < 0)
        return END_NO_INPUT;
    unsigned len = entry_value(e) + (unsigned)extra;

    r = decode(in, dist, &e);
    if (r != END_BLOCK)
        return r;
    extra = bits(in, entry_extra(e));
    if (extra < 0)
        return END_NO_INPUT;
    unsigned back = entry_value(e) + (unsigned)extra;
    if (back > (uint64_t)(out->next - out->begin))
        return END_FORMAT;
    if (len > (uint64_t)(out->end - out->next))
        return END_FULL;
    copy_match_exact(out->next, back, len);
    out->next += len;
    return END_BLOCK;
}

} // namespace

enum block_end codes(bit_in *in, byte_out *out, const huff_table *litlen, const huff_table *dist)
{
    bool done = false;
    for (;;) {
        enum block_end r = codes_fast(in, out, litlen, dist, &done);
        if (r != END_BLOCK || done)
            return r;
        r = codes_careful(in, out, litlen, dist, &done);
        if (r != END_BLOCK || done)
            return r;
    }
}

} // namespace quarlen
