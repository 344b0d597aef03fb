// Test-side Deflate tools, header only:
// - a reference decoder that works exactly as the decoder is meant to
//   behave, one code bit at a time with canonical decoding, kept plain so
//   that the table-driven decoder can be compared with it;
// - a bit writer and canonical-code helper for hand-made streams;
// - a call of the decoder under test with buffers of exactly the sizes
//   given, so that the sanitizer build sees any access outside them.
#ifndef QUARLEN_TEST_INFLATE_REFERENCE_H
#define QUARLEN_TEST_INFLATE_REFERENCE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "inflate/inflate.h"

namespace inflate_ref {

// ---------------------------------------------------------------------------
// Reference decoder

struct input_exhausted {};

// The position both halves of the decoder share. bitbuf holds bitcnt unread bits, the next one
// lowest; cnt is the next write index and also how far back a match may reach.
struct state {
    const uint8_t *in;
    int64_t in_len;
    int64_t pos;
    uint32_t bitbuf;
    int bitcnt;
    uint8_t *out;
    int64_t cap;
    int64_t cnt;
};

// count[len] is how many symbols have a code of that length (count[0]: no code); symbol lists the
// coded symbols by length, then by value, the order in which canonical codes are handed out.
struct huffman {
    uint16_t count[16];
    uint16_t symbol[288];
};

// Takes n bits, lowest first, loading bytes only when needed, so fewer than 8 bits stay behind. n
// = 0 reads nothing and gives 0. Running out throws, which ends the whole decode from any depth.
inline int bits(state &s, int n)
{
    uint64_t val = s.bitbuf;
    while (s.bitcnt < n) {
        if (s.pos == s.in_len)
            throw input_exhausted{};
        val |= (uint64_t)s.in[s.pos++] << s.bitcnt;
        s.bitcnt += 8;
    }
    s.bitbuf = (uint32_t)(val >> n);
    s.bitcnt -= n;
    return (int)(val & ((1ull << n) - 1));
}

// Reads a code bit by bit, with first the lowest code of the current length and index the symbols
// passed so far. With lengths {2,1,3,3}, bits 110 miss at length 1 (code 1, first 0) and 2 (code
// 3, first 2), then at length 3 code 6 equals first 6 and gives symbol[2], which is symbol 2.
inline int decode(state &s, const huffman &h)
{
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
        code |= bits(s, 1);
        int count = h.count[len];
        if (code - count < first)
            return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    // Reached only after 15 bits match nothing, as with an incomplete or empty code; if the input
    // ends sooner, bits throws instead.
    return -1;
}

// Returns 0 for a complete code, a positive number when codes are left over and a negative one
// when lengths ask for too many. No coded symbol at all also gives 0, and decode then finds
// nothing. Lengths must not exceed 15.
inline int construct(huffman &h, const uint8_t *lengths, int n)
{
    for (int len = 0; len <= 15; ++len)
        h.count[len] = 0;
    for (int sym = 0; sym < n; ++sym)
        h.count[lengths[sym]]++;
    if (h.count[0] == n)
        return 0;
    // Free codes at the current length: each extra bit doubles them, each symbol takes one.
    // Lengths {1,1} leave 0; {1,1,1} gives 2 - 3 = -1.
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left *= 2;
        left -= h.count[len];
        if (left < 0)
            return left;
    }
    uint16_t offs[16];
    offs[1] = 0;
    for (int len = 1; len < 15; ++len)
        offs[len + 1] = offs[len] + h.count[len];
    for (int sym = 0; sym < n; ++sym)
        if (lengths[sym] != 0)
            h.symbol[offs[lengths[sym]]++] = (uint16_t)sym;
    return left;
}

// How a block stops; exhausted input is not listed because it travels as an exception.
enum ending { BLOCK_END, FORMAT_ERROR, OUTPUT_FULL };

// Base length and extra bit count for symbols 257 to 285: symbol 266 is entry 9, 13 plus one extra
// bit, so 13 or 14.
constexpr int LBASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int LEXT[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int DBASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int DEXT[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

inline ending codes(state &s, const huffman &lencode, const huffman &distcode)
{
    for (;;) {
        int symbol = decode(s, lencode);
        if (symbol < 0)
            return FORMAT_ERROR;
        if (symbol < 256) {
            if (s.cnt == s.cap)
                return OUTPUT_FULL;
            s.out[s.cnt++] = (uint8_t)symbol;
        } else if (symbol == 256) {
            return BLOCK_END;
        } else {
            symbol -= 257;
            // The fixed code also gives codes to 286 and 287, which have no entry in LBASE.
            if (symbol >= 29)
                return FORMAT_ERROR;
            int len = LBASE[symbol] + bits(s, LEXT[symbol]);
            symbol = decode(s, distcode);
            if (symbol < 0)
                return FORMAT_ERROR;
            int64_t dist = DBASE[symbol] + bits(s, DEXT[symbol]);
            // A match may not start before the output. This is tested before the room check, so a
            // match failing both counts as a format error and the earlier output is kept.
            if (dist > s.cnt)
                return FORMAT_ERROR;
            if (len > s.cap - s.cnt)
                return OUTPUT_FULL;
            // Copied one byte at a time because source and target may overlap: distance 1 and
            // length 4 after "a" append "aaaa".
            for (int i = 0; i < len; ++i, ++s.cnt)
                s.out[s.cnt] = s.out[s.cnt - dist];
        }
    }
}

inline ending stored(state &s)
{
    // Stored data begin at a byte boundary. At most 7 bits can be pending here, so dropping them
    // loses no whole byte.
    s.bitbuf = 0;
    s.bitcnt = 0;
    if (s.pos + 4 > s.in_len)
        throw input_exhausted{};
    unsigned len = s.in[s.pos] | s.in[s.pos + 1] << 8;
    unsigned nlen = s.in[s.pos + 2] | s.in[s.pos + 3] << 8;
    s.pos += 4;
    // The second field must be the complement of the first: length 5 goes with 0xfffa.
    if (len != (~nlen & 0xffff))
        return FORMAT_ERROR;
    if (s.pos + len > s.in_len) {
        // Cut short: the bytes that are there, then the end of the input.
        int64_t have = s.in_len - s.pos;
        if (s.cnt + have > s.cap)
            return OUTPUT_FULL;
        while (s.pos < s.in_len)
            s.out[s.cnt++] = s.in[s.pos++];
        throw input_exhausted{};
    }
    if (s.cnt + len > s.cap)
        return OUTPUT_FULL;
    for (unsigned i = 0; i < len; ++i)
        s.out[s.cnt++] = s.in[s.pos++];
    return BLOCK_END;
}

// The two tables are built on the first call and reused. Only 30 of the 32 five-bit distance codes
// are assigned, so the other two make decode return -1.
inline ending fixed(state &s)
{
    static huffman lencode, distcode;
    static bool pending = true;
    if (pending) {
        uint8_t lengths[288];
        for (int sym = 0; sym < 288; ++sym)
            lengths[sym] = sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
        construct(lencode, lengths, 288);
        for (int sym = 0; sym < 30; ++sym)
            lengths[sym] = 5;
        construct(distcode, lengths, 30);
        pending = false;
    }
    return codes(s, lencode, distcode);
}

// A code with unused room passes only if no length above 1 occurs, which means a single one-bit
// code.
inline bool acceptable(int err, const huffman &h, int n)
{
    if (err < 0)
        return false;
    return err == 0 || h.count[0] + h.count[1] == n;
}

inline ending dynamic(state &s)
{
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Large enough for both sets of lengths together, at most 286 + 30 = 316 after the check
    // below.
    uint8_t lengths[320] = {};
    int nlen = bits(s, 5) + 257;
    int ndist = bits(s, 5) + 1;
    int ncode = bits(s, 4) + 4;
    if (nlen > 286 || ndist > 30)
        return FORMAT_ERROR;
    int index = 0;
    for (; index < ncode; ++index)
        lengths[order[index]] = (uint8_t)bits(s, 3);
    for (; index < 19; ++index)
        lengths[order[index]] = 0;
    huffman lencode, distcode;
    // Stricter than acceptable: an incomplete code is refused here even with a single one-bit
    // code.
    if (construct(lencode, lengths, 19) != 0)
        return FORMAT_ERROR;
    index = 0;
    // Both sets are read as one sequence, so a repeat may run from the literal/length part into
    // the distance part. Overwriting lengths is fine, since lencode already holds what was built
    // from it.
    while (index < nlen + ndist) {
        int symbol = decode(s, lencode);
        if (symbol < 0)
            return FORMAT_ERROR;
        if (symbol < 16) {
            lengths[index++] = (uint8_t)symbol;
        } else {
            int len = 0;
            if (symbol == 16) {
                if (index == 0)
                    return FORMAT_ERROR;
                len = lengths[index - 1];
                symbol = 3 + bits(s, 2);
            } else if (symbol == 17) {
                symbol = 3 + bits(s, 3);
            } else {
                symbol = 11 + bits(s, 7);
            }
            if (index + symbol > nlen + ndist)
                return FORMAT_ERROR;
            while (symbol--)
                lengths[index++] = (uint8_t)len;
        }
    }
    // Without a code for 256 the block could never end.
    if (lengths[256] == 0)
        return FORMAT_ERROR;
    if (!acceptable(construct(lencode, lengths, nlen), lencode, nlen))
        return FORMAT_ERROR;
    // All-zero distance lengths pass, which allows a block of literals only; a match in it then
    // fails in decode.
    if (!acceptable(construct(distcode, lengths + nlen, ndist), distcode, ndist))
        return FORMAT_ERROR;
    return codes(s, lencode, distcode);
}

struct result {
    int rc;
    std::vector<uint8_t> out; // the first out_len bytes of the buffer
};

// Refuses a short input, a cap out of range, a method other than 8 or a preset dictionary. Full
// output gives -1 and no bytes, whereas damaged or cut-off data give 0 with what was decoded
// before. The header's check bits and the trailing checksum are not looked at.
inline result decompress(const uint8_t *in, int64_t in_len, int64_t cap)
{
    if (in_len < 2 || cap > ((int64_t)1 << 30) || cap < 0 || (in[0] & 15) != 8 || (in[1] & 0x20))
        return {-1, {}};
    std::vector<uint8_t> buf((size_t)cap);
    state s{in + 2, in_len - 2, 0, 0, 0, buf.data(), cap, 0};
    try {
        for (;;) {
            int last = bits(s, 1);
            int type = bits(s, 2);
            ending e = type == 0   ? stored(s)
                       : type == 1 ? fixed(s)
                       : type == 2 ? dynamic(s)
                                   : FORMAT_ERROR;
            if (e == OUTPUT_FULL)
                return {-1, {}};
            if (e == FORMAT_ERROR || last)
                break;
        }
    } catch (const input_exhausted &) {
        // Decoded as far as the data go.
    }
    buf.resize((size_t)s.cnt);
    return {0, buf};
}

// ---------------------------------------------------------------------------
// Writing streams by hand

// Packs fields first bit lowest, as Deflate sends them.
struct bit_writer {
    std::vector<uint8_t> bytes;
    // The n bits not yet written, fewer than 8 between calls.
    uint64_t acc = 0;
    int n = 0;

    // A number field (block header, extra bits): lowest bit first.
    void put(uint32_t v, int nbits)
    {
        acc |= (uint64_t)(v & ((1ull << nbits) - 1)) << n;
        n += nbits;
        while (n >= 8) {
            bytes.push_back((uint8_t)acc);
            acc >>= 8;
            n -= 8;
        }
    }
    // A Huffman code: highest bit first.
    void put_code(uint32_t code, int len)
    {
        for (int i = len - 1; i >= 0; --i)
            put((code >> i) & 1, 1);
    }
    // Fills up the current byte with zero bits, and does nothing at a boundary. Needed before the
    // length fields of a stored block, as put_byte does not align by itself.
    void align()
    {
        if (n > 0)
            put(0, 8 - n);
    }
    void put_byte(uint8_t b) { put(b, 8); }
    // The bytes written, the last one padded with zero bits; with a zlib
    // header in front when asked.
    std::vector<uint8_t> finish(bool zlib_header = true) const
    {
        // Works on a copy and leaves the pending bits alone, so writing can go on afterwards. No
        // checksum is appended.
        std::vector<uint8_t> v;
        if (zlib_header) {
            v.push_back(0x78);
            v.push_back(0x9c);
        }
        v.insert(v.end(), bytes.begin(), bytes.end());
        if (n > 0)
            v.push_back((uint8_t)acc);
        return v;
    }
};

// Canonical codes for the given code lengths (0: no code).
inline std::vector<uint32_t> canonical_codes(const std::vector<uint8_t> &lengths)
{
    uint32_t count[16] = {}, next[16] = {};
    for (uint8_t l : lengths)
        count[l]++;
    // Symbols without a code must not push up the first code of length 1. Lengths {2,1,3,3} give
    // the codes 2, 0, 6, 7.
    count[0] = 0;
    uint32_t code = 0;
    for (int len = 1; len <= 15; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t sym = 0; sym < lengths.size(); ++sym)
        if (lengths[sym] != 0)
            codes[sym] = next[lengths[sym]]++;
    return codes;
}

// The fixed literal/length code of a symbol and its length.
inline void put_fixed_litlen(bit_writer &w, int sym)
{
    if (sym < 144)
        w.put_code(0x30 + sym, 8);
    else if (sym < 256)
        w.put_code(0x190 + (sym - 144), 9);
    else if (sym < 280)
        w.put_code(sym - 256, 7);
    else
        w.put_code(0xc0 + (sym - 280), 8);
}

// ---------------------------------------------------------------------------
// The decoder under test

struct outcome {
    int rc;
    int64_t len;
    std::vector<uint8_t> out; // the first len bytes of the buffer
};

// Separate heap blocks are used because a vector may own more memory than its size. cap must not
// be negative.
inline outcome decode_exact(const std::vector<uint8_t> &in, int64_t cap)
{
    std::unique_ptr<uint8_t[]> src(new uint8_t[in.size()]);
    if (!in.empty())
        memcpy(src.get(), in.data(), in.size());
    std::unique_ptr<uint8_t[]> dst(new uint8_t[cap]);
    int64_t len = 12345; // must be overwritten on every path
    int rc = quarlen::inflate_decompress(src.get(), (int64_t)in.size(), dst.get(), cap, &len);
    outcome o{rc, len, {}};
    // A length outside the buffer is not used for copying but stays in the outcome for the test to
    // see.
    if (len > 0 && len <= cap)
        o.out.assign(dst.get(), dst.get() + len);
    return o;
}

} // namespace inflate_ref

#endif
