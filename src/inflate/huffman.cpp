// Building decoding tables from code lengths, and the fixed tables.
#include "inflate/huffman.h"

namespace quarlen {

namespace {

// Base length and extra bits of length symbols 257 to 285.
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distance and extra bits of distance symbols 0 to 29.
constexpr uint16_t DIST_BASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr uint32_t make_entry(uint32_t kind, uint32_t extra, uint32_t value)
{
    return kind << 4 | extra << 8 | value << 16;
}

// What each symbol decodes to, without its code length.
struct symbol_entries {
    uint32_t litlen[288];
    uint32_t dist[30];
    uint32_t clen[19];
};

constexpr symbol_entries make_symbol_entries()
{
    symbol_entries s{};
    for (uint32_t sym = 0; sym < 256; ++sym)
        s.litlen[sym] = make_entry(KIND_LITERAL, 0, sym);
    s.litlen[256] = make_entry(KIND_END, 0, 0);
    for (uint32_t i = 0; i < 29; ++i)
        s.litlen[257 + i] = make_entry(KIND_LENGTH, LENGTH_EXTRA[i], LENGTH_BASE[i]);
    s.litlen[286] = s.litlen[287] = make_entry(KIND_BAD, 0, 0);
    for (uint32_t i = 0; i < 30; ++i)
        s.dist[i] = make_entry(KIND_LENGTH, DIST_EXTRA[i], DIST_BASE[i]);
    for (uint32_t sym = 0; sym < 19; ++sym)
        s.clen[sym] = make_entry(KIND_LITERAL, 0, sym);
    return s;
}

constexpr symbol_entries SYMBOL_ENTRIES = make_symbol_entries();

struct byte_reversal {
    uint8_t of[256];
};

constexpr byte_reversal make_byte_reversal()
{
    byte_reversal r{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned v = 0;
        for (unsigned i = 0; i < 8; ++i)
            v |= ((b >> i) & 1) << (7 - i);
        r.of[b] = (uint8_t)v;
    }
    return r;
}

constexpr byte_reversal BYTE_REVERSAL = make_byte_reversal();

// Huffman codes are sent first bit highest while the table is indexed in
// input order, first bit lowest: the low len bits of code, reversed.
inline unsigned reverse_code(unsigned code, unsigned len)
{
    unsigned r = (unsigned)BYTE_REVERSAL.of[code & 255] << 8 | BYTE_REVERSAL.of[(code >> 8) & 255];
    return r >> (16 - len);
}

const uint32_t *symbol_entries_of(enum alphabet alpha)
{
    switch (alpha) {
    case ALPHABET_LITLEN:
        return SYMBOL_ENTRIES.litlen;
    case ALPHABET_DIST:
        return SYMBOL_ENTRIES.dist;
    default:
        return SYMBOL_ENTRIES.clen;
    }
}

void fill(uint32_t *table, unsigned n, uint32_t e)
{
    for (unsigned i = 0; i < n; ++i)
        table[i] = e;
}

// Index bits of the sub-table for the root prefix whose first code has
// length len, `pending` codes of that length being still to place. The
// subtree below a root prefix of a complete code is complete: its width is
// the first length at which the codes up to it fill its space.
unsigned sub_table_bits(const uint16_t *count, unsigned len, unsigned pending, unsigned root,
                        unsigned max_len)
{
    unsigned at = len;
    int space = (1 << (len - root)) - (int)pending;
    while (space > 0 && at < max_len) {
        ++at;
        space = space * 2 - count[at];
    }
    return at - root;
}

} // namespace

int construct(uint32_t *table, unsigned root, unsigned cap, enum alphabet alpha,
              const uint8_t *lengths, unsigned n)
{
    uint16_t count[16] = {};
    for (unsigned sym = 0; sym < n; ++sym)
        ++count[lengths[sym]];

    const unsigned root_size = 1u << root;
    const uint32_t none = make_entry(KIND_NONE, 0, 0);
    if (count[0] == n) {
        fill(table, root_size, none);
        return 0;
    }

    // Code space left after each length; below 0 the lengths promise more
    // codes than there are.
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
        left = left * 2 - count[len];
        if (left < 0)
            return left;
    }
    unsigned max_len = 15;
    while (count[max_len] == 0)
        --max_len;
    if (left > 0) {
        if (max_len > root)
            return left;
        fill(table, root_size, none);
    }

    // Symbols in canonical order: by code length, then by symbol value.
    uint16_t start[16];
    start[1] = 0;
    for (unsigned len = 1; len < 15; ++len)
        start[len + 1] = (uint16_t)(start[len] + count[len]);
    uint16_t sorted[288];
    for (unsigned sym = 0; sym < n; ++sym)
        if (lengths[sym] != 0)
            sorted[start[lengths[sym]]++] = (uint16_t)sym;

    const uint32_t *sym_entry = symbol_entries_of(alpha);
    unsigned code = 0; // next canonical code, first bit highest
    unsigned placed = 0;
    unsigned len = 1;
    // Codes that fit the root: one entry for every value of the bits after them.
    for (; len <= max_len && len <= root; ++len) {
        for (unsigned k = 0; k < count[len]; ++k, ++code) {
            uint32_t e = sym_entry[sorted[placed++]] | len;
            for (unsigned at = reverse_code(code, len); at < root_size; at += 1u << len)
                table[at] = e;
        }
        code <<= 1;
    }

    // Longer codes: a sub-table per root prefix, placed after the root.
    unsigned next_sub = root_size;
    unsigned prefix = ~0u, sub_start = 0, sub_bits = 0;
    for (; len <= max_len; ++len) {
        for (unsigned k = 0; k < count[len]; ++k, ++code) {
            unsigned p = code >> (len - root);
            if (p != prefix) {
                prefix = p;
                sub_bits = sub_table_bits(count, len, count[len] - k, root, max_len);
                sub_start = next_sub;
                next_sub += 1u << sub_bits;
                // The width bound of the table sizes rules this out; kept so
                // that a mistake there cannot write past the table.
                if (next_sub > cap)
                    return -1;
                table[reverse_code(p, root)] = make_entry(KIND_LINK, sub_bits, sub_start) | root;
            }
            uint32_t e = sym_entry[sorted[placed++]] | len;
            for (unsigned at = reverse_code(code, len) >> root; at < (1u << sub_bits);
                 at += 1u << (len - root))
                table[sub_start + at] = e;
        }
        code <<= 1;
    }
    return left;
}

namespace {

uint32_t g_fixed_litlen[1 << LITLEN_ROOT];
uint32_t g_fixed_dist[1 << DIST_ROOT];
bool g_fixed_pending = true;

// Literal/length code lengths 8 for symbols 0-143, 9 for 144-255, 7 for
// 256-279, 8 for 280-287; distance code lengths 5 for all 30 symbols (an
// incomplete code: the codes 30 and 31 stand for nothing).
void build_fixed_tables()
{
    uint8_t lengths[288];
    for (unsigned sym = 0; sym < 288; ++sym)
        lengths[sym] = sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
    construct(g_fixed_litlen, LITLEN_ROOT, 1 << LITLEN_ROOT, ALPHABET_LITLEN, lengths, 288);
    for (unsigned sym = 0; sym < 30; ++sym)
        lengths[sym] = 5;
    construct(g_fixed_dist, DIST_ROOT, 1 << DIST_ROOT, ALPHABET_DIST, lengths, 30);
    g_fixed_pending = false;
}

} // namespace

huff_table fixed_litlen_table()
{
    if (g_fixed_pending)
        build_fixed_tables();
    return huff_table{g_fixed_litlen, LITLEN_ROOT};
}

huff_table fixed_dist_table()
{
    if (g_fixed_pending)
        build_fixed_tables();
    return huff_table{g_fixed_dist, DIST_ROOT};
}

} // namespace quarlen
