// zlib stream decoding: the two header bytes, then Deflate blocks until the
// final one ends. The Adler-32 value after the last block is never read.
#include "inflate/inflate.h"

#include "inflate/huffman.h"

namespace quarlen {

namespace {

// Largest output buffer accepted: 1 GiB.
constexpr int64_t MAX_OUTPUT = (int64_t)1 << 30;

// The order in which a dynamic block gives the code lengths of the
// code-length alphabet.
constexpr uint8_t CLEN_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Stored block: LEN and NLEN (one's complement of LEN), 16 bits each, little
// endian, on the next byte boundary, then LEN bytes as they stand.
enum block_end stored_block(bit_in *in, byte_out *out)
{
    align_to_byte(in);
    if (in->end - in->next < 4)
        return END_NO_INPUT;
    unsigned len = in->next[0] | (unsigned)in->next[1] << 8;
    unsigned nlen = in->next[2] | (unsigned)in->next[3] << 8;
    in->next += 4;
    if (len != (~nlen & 0xffff))
        return END_FORMAT;
    // A block cut short gives the bytes that are there, as readers take
    // them, and decoding ends with it.
    int64_t have = in->end - in->next < (int64_t)len ? in->end - in->next : (int64_t)len;
    if (out->end - out->next < have)
        return END_FULL;
    if (have < (int64_t)len) {
        memcpy(out->next, in->next, (size_t)have);
        in->next += have;
        out->next += have;
        return END_NO_INPUT;
    }
    if (len != 0)
        memcpy(out->next, in->next, len);
    in->next += len;
    out->next += len;
    return END_BLOCK;
}

// An incomplete code is accepted only as a single code of length 1, every
// other symbol having no code.
bool is_single_code(const uint8_t *lengths, unsigned n)
{
    unsigned short_or_none = 0;
    for (unsigned i = 0; i < n; ++i)
        short_or_none += lengths[i] <= 1;
    return short_or_none == n;
}

bool usable_code(int shape, const uint8_t *lengths, unsigned n)
{
    return shape == 0 || (shape > 0 && is_single_code(lengths, n));
}

// Reads the literal/length and distance code lengths, sent with the
// code-length code: 0-15 a length, 16 the previous length 3-6 times, 17 a
// zero 3-10 times, 18 a zero 11-138 times. A 16 with nothing before it is
// refused at once, before its extra bits; a run past the last length only
// once its extra bits are read.
enum block_end read_code_lengths(bit_in *in, const huff_table *clen, uint8_t *lengths,
                                 unsigned total)
{
    unsigned at = 0;
    while (at < total) {
        uint32_t e;
        enum block_end r = decode(in, clen, &e);
        if (r != END_BLOCK)
            return r;
        unsigned sym = entry_value(e);
        if (sym < 16) {
            lengths[at++] = (uint8_t)sym;
            continue;
        }
        uint8_t repeated = 0;
        int64_t times;
        if (sym == 16) {
            if (at == 0)
                return END_FORMAT;
            repeated = lengths[at - 1];
            times = bits(in, 2);
            times = times < 0 ? -1 : 3 + times;
        } else if (sym == 17) {
            times = bits(in, 3);
            times = times < 0 ? -1 : 3 + times;
        } else {
            times = bits(in, 7);
            times = times < 0 ? -1 : 11 + times;
        }
        if (times < 0)
            return END_NO_INPUT;
        if (at + times > total)
            return END_FORMAT;
        memset(lengths + at, repeated, (size_t)times);
        at += (unsigned)times;
    }
    return END_BLOCK;
}

// Dynamic block: the header that describes its two codes, then its data.
// The three counts are read before any of them is checked.
enum block_end dynamic_block(bit_in *in, byte_out *out)
{
    int64_t hlit = bits(in, 5);
    int64_t hdist = hlit < 0 ? -1 : bits(in, 5);
    int64_t hclen = hdist < 0 ? -1 : bits(in, 4);
    if (hclen < 0)
        return END_NO_INPUT;
    unsigned nlen = (unsigned)hlit + 257, ndist = (unsigned)hdist + 1, ncode = (unsigned)hclen + 4;
    if (nlen > 286 || ndist > 30)
        return END_FORMAT;

    uint8_t lengths[286 + 30] = {};
    for (unsigned i = 0; i < ncode; ++i) {
        int64_t v = bits(in, 3);
        if (v < 0)
            return END_NO_INPUT;
        lengths[CLEN_ORDER[i]] = (uint8_t)v;
    }
    uint32_t clen_entries[CLEN_TABLE];
    if (construct(clen_entries, CLEN_ROOT, CLEN_TABLE, ALPHABET_CLEN, lengths, 19) != 0)
        return END_FORMAT;
    huff_table clen{clen_entries, CLEN_ROOT};

    enum block_end r = read_code_lengths(in, &clen, lengths, nlen + ndist);
    if (r != END_BLOCK)
        return r;
    if (lengths[256] == 0)
        return END_FORMAT;

    uint32_t litlen_entries[LITLEN_TABLE];
    int shape = construct(litlen_entries, LITLEN_ROOT, LITLEN_TABLE, ALPHABET_LITLEN, lengths, nlen);
    if (!usable_code(shape, lengths, nlen))
        return END_FORMAT;
    uint32_t dist_entries[DIST_TABLE];
    shape = construct(dist_entries, DIST_ROOT, DIST_TABLE, ALPHABET_DIST, lengths + nlen, ndist);
    if (!usable_code(shape, lengths + nlen, ndist))
        return END_FORMAT;

    huff_table litlen{litlen_entries, LITLEN_ROOT};
    huff_table dist{dist_entries, DIST_ROOT};
    return codes(in, out, &litlen, &dist);
}

enum block_end fixed_block(bit_in *in, byte_out *out)
{
    huff_table litlen = fixed_litlen_table();
    huff_table dist = fixed_dist_table();
    return codes(in, out, &litlen, &dist);
}

// Blocks until the final one ends or decoding stops.
enum block_end blocks(bit_in *in, byte_out *out)
{
    for (;;) {
        int64_t final = bits(in, 1);
        int64_t type = final < 0 ? -1 : bits(in, 2);
        if (type < 0)
            return END_NO_INPUT;
        enum block_end r;
        if (type == 0)
            r = stored_block(in, out);
        else if (type == 1)
            r = fixed_block(in, out);
        else if (type == 2)
            r = dynamic_block(in, out);
        else
            r = END_FORMAT;
        if (r != END_BLOCK || final)
            return r;
    }
}

} // namespace

bool inflate_header_usable(const unsigned char *in, int64_t in_len)
{
    // Compression method 8 in the low four bits of the first byte; no
    // preset dictionary (bit 0x20 of the second). Window size, check value
    // and level are not looked at.
    return in_len >= 2 && (in[0] & 0x0f) == 8 && (in[1] & 0x20) == 0;
}

int inflate_decompress(const unsigned char *in, int64_t in_len, unsigned char *out,
                       int64_t out_cap, int64_t *out_len)
{
    *out_len = 0;
    if (out_cap < 0 || out_cap > MAX_OUTPUT || !inflate_header_usable(in, in_len))
        return -1;

    bit_in bin{in + 2, in + in_len, 0, 0};
    byte_out bout{out, out, out + out_cap};
    // Data cut short decode as far as they go: readers show what came
    // before the cut, and a retry with more room would end at the same cut.
    enum block_end r = blocks(&bin, &bout);
    if (r == END_FULL)
        return -1;
    *out_len = bout.next - bout.begin;
    return 0;
}

} // namespace quarlen
