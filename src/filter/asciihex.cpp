// ASCIIHexDecode: two hex digits a byte, white space anywhere, '>' at the
// end. Readers stop at a byte that is neither, showing what came before, so
// any such byte ends the data here too rather than failing the stream.
#include <initializer_list>

#include "filter/filter.h"

namespace quarlen {

namespace {

enum : unsigned char { HEX_SPACE = 16, HEX_STOP = 17 };

// Fixed ASCII classes: the digit's value, white space, or the end.
struct hex_table {
    unsigned char v[256];
    constexpr hex_table() : v()
    {
        for (int c = 0; c < 256; ++c)
            v[c] = HEX_STOP;
        for (int c = '0'; c <= '9'; ++c)
            v[c] = (unsigned char)(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            v[c] = (unsigned char)(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c)
            v[c] = (unsigned char)(c - 'A' + 10);
        for (int c : {'\0', '\t', '\n', '\f', '\r', ' '})
            v[c] = HEX_SPACE;
    }
};

constexpr hex_table HEX;

} // namespace

int asciihex_decode(const unsigned char *in, int64_t in_len, unsigned char *out,
                    int64_t out_cap, int64_t *out_len)
{
    *out_len = 0;
    if (in_len < 0 || out_cap < 0 || out_cap > FILTER_MAX_OUTPUT)
        return -1;
    int64_t n = 0;
    int high = -1; // the first digit of a pair, while the second is awaited
    for (int64_t i = 0; i < in_len; ++i) {
        unsigned char v = HEX.v[in[i]];
        if (v == HEX_SPACE)
            continue;
        if (v == HEX_STOP)
            break;
        if (high < 0) {
            high = v;
            continue;
        }
        if (n == out_cap)
            return -1;
        out[n++] = (unsigned char)(high << 4 | v);
        high = -1;
    }
    // An odd digit at the end stands for the high half of a last byte.
    if (high >= 0) {
        if (n == out_cap)
            return -1;
        out[n++] = (unsigned char)(high << 4);
    }
    *out_len = n;
    return 0;
}

} // namespace quarlen
