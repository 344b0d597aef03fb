// Predictors, undone in place after Flate or LZW decoding.
//
// TIFF predictor 2: each component of a pixel is stored as its difference
// from the same component of the pixel to its left, in rows of `columns`
// pixels packed at `bits` per component. Below 8 bits a row's last byte may
// end in bits that belong to no component; they decode as zeros.
//
// PNG predictors (10 to 15): each row is one filter-type byte and the row's
// bytes, each stored as its difference from a guess made of the byte one
// pixel to the left (left), the byte above (up) and the byte above that one
// (upper left), a pixel being at least one byte wide here: 0 none, 1 left,
// 2 up, 3 the mean of left and up, 4 the Paeth guess. The type byte
// decides, whichever of 10 to 15 the dictionary names.
//
// A PNG row is one byte shorter decoded, so row r is written at r * row
// while it is read from r * (row + 1) + 1: every byte is read before the
// place is written, and the row above is already final. Decoding in place
// lets a chain run with no buffer of its own for the predictor.
#include <cassert>
#include <cstring>

#include "filter/filter.h"

namespace quarlen {

namespace {

struct row_shape {
    int64_t row;   // bytes of a row's pixels
    int64_t pixel; // bytes of a pixel, at least 1
};

row_shape shape_of(const filter_parms *p)
{
    int64_t pixel_bits = (int64_t)p->colors * p->bits;
    return {(pixel_bits * p->columns + 7) / 8, (pixel_bits + 7) / 8};
}

// The Paeth guess: of left, up and upper left the one nearest to
// left + up - upper left, in that order on ties. The three distances are
// written without the sum, which keeps them small and the choice free of
// branches.
inline int paeth(int left, int up, int upper_left)
{
    int dl = up - upper_left, du = left - upper_left, dul = dl + du;
    dl = dl < 0 ? -dl : dl;
    du = du < 0 ? -du : du;
    dul = dul < 0 ? -dul : dul;
    int lu = du < dl ? up : left;
    int best = du < dl ? du : dl;
    return dul < best ? upper_left : lu;
}

// One PNG row of n bytes from src to dst (dst <= src, the same buffer);
// `above` is the decoded row above, or null for the first row, whose row
// above counts as zeros. The first pixel has no left neighbour, so it is
// done apart and the loops over the rest need no test.
void png_row(unsigned type, const unsigned char *src, unsigned char *dst,
             const unsigned char *above, int64_t n, int64_t px)
{
    int64_t first = n < px ? n : px;
    switch (type) {
    case 1:
        for (int64_t i = 0; i < first; ++i)
            dst[i] = src[i];
        for (int64_t i = px; i < n; ++i)
            dst[i] = (unsigned char)(src[i] + dst[i - px]);
        return;
    case 2:
        if (!above)
            break;
        for (int64_t i = 0; i < n; ++i)
            dst[i] = (unsigned char)(src[i] + above[i]);
        return;
    case 3:
        if (!above) {
            for (int64_t i = 0; i < first; ++i)
                dst[i] = src[i];
            for (int64_t i = px; i < n; ++i)
                dst[i] = (unsigned char)(src[i] + (dst[i - px] >> 1));
            return;
        }
        for (int64_t i = 0; i < first; ++i)
            dst[i] = (unsigned char)(src[i] + (above[i] >> 1));
        for (int64_t i = px; i < n; ++i)
            dst[i] = (unsigned char)(src[i] + ((dst[i - px] + above[i]) >> 1));
        return;
    case 4:
        if (!above) {
            // With zeros above, the guess is the left byte.
            png_row(1, src, dst, nullptr, n, px);
            return;
        }
        for (int64_t i = 0; i < first; ++i)
            dst[i] = (unsigned char)(src[i] + above[i]);
        for (int64_t i = px; i < n; ++i)
            dst[i] = (unsigned char)(src[i] + paeth(dst[i - px], above[i], above[i - px]));
        return;
    default:
        break;
    }
    // 0, up on the first row, and the types PNG does not define, which are
    // taken as none so that the rest of the data still shows.
    memmove(dst, src, (size_t)n);
}

int64_t png_undo(const filter_parms *p, unsigned char *data, int64_t len)
{
    row_shape s = shape_of(p);
    int64_t in = 0, out = 0;
    while (in < len) {
        unsigned type = data[in];
        int64_t n = len - in - 1 < s.row ? len - in - 1 : s.row; // a last row may be short
        const unsigned char *above = out >= s.row ? data + out - s.row : nullptr;
        png_row(type, data + in + 1, data + out, above, n, s.pixel);
        in += n + 1;
        out += n;
    }
    return out;
}

// Component k of a row packed at `bits` (1, 2 or 4) per component.
unsigned get_packed(const unsigned char *row, int64_t k, int bits)
{
    int64_t bit = k * bits;
    int shift = 8 - bits - (int)(bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

void set_packed(unsigned char *row, int64_t k, int bits, unsigned v)
{
    int64_t bit = k * bits;
    int shift = 8 - bits - (int)(bit & 7);
    unsigned mask = ((1u << bits) - 1) << shift;
    row[bit >> 3] = (unsigned char)((row[bit >> 3] & ~mask) | ((v << shift) & mask));
}

// One TIFF row of n bytes (n may fall short of a whole row at the end).
void tiff_row(const filter_parms *p, unsigned char *row, int64_t n)
{
    int64_t c = p->colors;
    if (p->bits == 8) {
        for (int64_t i = c; i < n; ++i)
            row[i] = (unsigned char)(row[i] + row[i - c]);
    } else if (p->bits == 16) {
        for (int64_t i = 2 * c; i + 1 < n; i += 2) {
            unsigned v = ((unsigned)row[i] << 8 | row[i + 1]) +
                         ((unsigned)row[i - 2 * c] << 8 | row[i - 2 * c + 1]);
            row[i] = (unsigned char)(v >> 8);
            row[i + 1] = (unsigned char)v;
        }
    } else {
        int64_t whole = n * 8 / p->bits; // components wholly inside the n bytes
        int64_t comps = (int64_t)p->columns * c;
        if (whole > comps)
            whole = comps;
        for (int64_t k = c; k < whole; ++k)
            set_packed(row, k, p->bits, get_packed(row, k, p->bits) + get_packed(row, k - c, p->bits));
        // The bits after the last component come out as zeros, as readers
        // give them.
        for (int64_t k = whole; k * p->bits < n * 8; ++k)
            set_packed(row, k, p->bits, 0);
    }
}

int64_t tiff_undo(const filter_parms *p, unsigned char *data, int64_t len)
{
    int64_t row = shape_of(p).row;
    for (int64_t at = 0; at < len; at += row)
        tiff_row(p, data + at, len - at < row ? len - at : row);
    return len;
}

} // namespace

filter_parms filter_default_parms()
{
    return {1, 1, 8, 1, 1};
}

int64_t predictor_undo(const filter_parms *p, unsigned char *data, int64_t len)
{
    assert(p->colors >= 1 && p->colors <= FILTER_MAX_COLORS);
    assert(p->columns >= 1 && p->columns <= FILTER_MAX_COLUMNS);
    assert(p->bits == 1 || p->bits == 2 || p->bits == 4 || p->bits == 8 || p->bits == 16);
    if (p->predictor == 2)
        return tiff_undo(p, data, len);
    if (p->predictor >= 10)
        return png_undo(p, data, len);
    return len;
}

} // namespace quarlen
