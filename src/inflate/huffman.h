// Huffman decoding tables for Deflate codes.
//
// A table is indexed by the next `root` input bits (first bit lowest). Each
// 32-bit entry describes what those bits start with:
//   bits 0-3   length of the whole code in bits (for a sub-table link: root)
//   bits 4-7   kind (below)
//   bits 8-15  extra bits after the code (lengths and distances), or the
//              number of index bits of a linked sub-table
//   bits 16-31 value: literal byte, base length, base distance, code-length
//              symbol, or the start of the linked sub-table
// Codes longer than `root` go through a sub-table indexed by the bits after
// the root part; its entries carry the whole code length.
#ifndef QUARLEN_INFLATE_HUFFMAN_H
#define QUARLEN_INFLATE_HUFFMAN_H

#include <cstdint>

#include "inflate/bitin.h"

namespace quarlen {

enum code_kind : uint32_t {
    KIND_LITERAL = 0, // a literal byte, or a code-length symbol
    KIND_LENGTH = 1,  // a match length (literal/length code) or a distance
    KIND_END = 2,     // end of block
    KIND_LINK = 3,    // the code continues in a sub-table
    KIND_NONE = 4,    // no code of up to 15 bits starts with these bits
    KIND_BAD = 5,     // length symbols 286 and 287, which carry no length
};

inline uint32_t entry_bits(uint32_t e) { return e & 15; }
inline uint32_t entry_kind(uint32_t e) { return (e >> 4) & 15; }
inline uint32_t entry_extra(uint32_t e) { return (e >> 8) & 255; }
inline uint32_t entry_value(uint32_t e) { return e >> 16; }

// Root widths and table sizes. A sub-table hangs below one root entry and
// is as wide as the longest code below it. Only complete codes get
// sub-tables (an incomplete code is accepted only when it is no longer than
// its root), and a complete subtree k levels deep holds at least k + 1
// codes, so sub-table entries number at most 2^k / (k + 1) per symbol:
// 286 * 32/6 < 1536 for literal/length codes (k <= 5), 30 * 128/8 = 480
// for distance codes (k <= 7).
enum {
    LITLEN_ROOT = 10,
    DIST_ROOT = 8,
    CLEN_ROOT = 7,
    LITLEN_TABLE = (1 << LITLEN_ROOT) + 1536,
    DIST_TABLE = (1 << DIST_ROOT) + 512,
    CLEN_TABLE = 1 << CLEN_ROOT,
};

// Which alphabet a table decodes: chooses the entry each symbol gets.
enum alphabet { ALPHABET_LITLEN, ALPHABET_DIST, ALPHABET_CLEN };

struct huff_table {
    const uint32_t *entries;
    unsigned root;
};

// Builds a table from the code lengths (0 to 15) of n symbols. Result 0:
// the code is complete, or no symbol has a code; above 0: incomplete; below
// 0: over-subscribed. The table is filled for a complete code, an empty
// one, and an incomplete one no longer than `root` bits; for anything else
// it is left alone and must not be used.
int construct(uint32_t *table, unsigned root, unsigned cap, enum alphabet alpha,
              const uint8_t *lengths, unsigned n);

// The fixed literal/length and distance tables, built on first use.
huff_table fixed_litlen_table();
huff_table fixed_dist_table();

// The entry for the next code in the input, following a sub-table link.
inline uint32_t peek_entry(const huff_table *t, uint64_t buf)
{
    uint32_t e = t->entries[buf & ((1u << t->root) - 1)];
    if (entry_kind(e) == KIND_LINK)
        e = t->entries[entry_value(e) + ((buf >> t->root) & ((1u << entry_extra(e)) - 1))];
    return e;
}

// Whether the code of entry e can be taken from the bits at hand. A code
// longer than the bits left means the input ended inside it; "no code"
// means the input has no code within 15 bits, which is only certain when
// 15 bits are there: with fewer, the input ended first.
inline enum block_end entry_fault(uint32_t e, const bit_in *in)
{
    if (entry_kind(e) == KIND_NONE)
        return in->count >= 15 ? END_FORMAT : END_NO_INPUT;
    return entry_bits(e) > in->count ? END_NO_INPUT : END_BLOCK;
}

// Decodes one symbol the careful way: *entry receives the entry of the
// code, already consumed. END_BLOCK when a code was found.
inline enum block_end decode(bit_in *in, const huff_table *t, uint32_t *entry)
{
    refill(in);
    uint32_t e = peek_entry(t, in->buf);
    enum block_end fault = entry_fault(e, in);
    if (fault != END_BLOCK)
        return fault;
    drop_bits(in, entry_bits(e));
    *entry = e;
    return END_BLOCK;
}

// Decodes the data of one fixed or dynamic block up to its end-of-block code.
enum block_end codes(bit_in *in, byte_out *out, const huff_table *litlen, const huff_table *dist);

} // namespace quarlen

#endif
