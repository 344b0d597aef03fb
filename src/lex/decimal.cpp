// Decimal numbers written into a buffer: object numbers, generations,
// offsets and counts, which make up most of the bytes that a writer or an
// edit makes of its own.
#include <cstdint>

#include "lex/lex.h"

namespace quarlen {

namespace {

const uint64_t powers_of_ten[20] = {1ull,
                                    10ull,
                                    100ull,
                                    1000ull,
                                    10000ull,
                                    100000ull,
                                    1000000ull,
                                    10000000ull,
                                    100000000ull,
                                    1000000000ull,
                                    10000000000ull,
                                    100000000000ull,
                                    1000000000000ull,
                                    10000000000000ull,
                                    100000000000000ull,
                                    1000000000000000ull,
                                    10000000000000000ull,
                                    100000000000000000ull,
                                    1000000000000000000ull,
                                    10000000000000000000ull};

int decimal_digits(uint64_t m)
{
    // The bit length times log10(2) (1233 / 4096) is the number of digits
    // or one less; the table settles which. 0 counts as 1, which has one
    // digit too (no power of ten above 1 is odd, so the | 1 moves no other
    // value across one).
    uint64_t v = m | 1;
    int bits = 64 - __builtin_clzll(v);
    int t = (bits * 1233) >> 12;
    return t + (v >= powers_of_ten[t] ? 1 : 0);
}

} // namespace

char *put_dec(char *p, int64_t v)
{
    // Work on the magnitude as unsigned so that the most negative value has
    // one too.
    uint64_t m = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    if (v < 0)
        *p++ = '-';
    int n = decimal_digits(m);
    put_digits(p, n, m);
    return p + n;
}

} // namespace quarlen
