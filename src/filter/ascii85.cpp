// ASCII85Decode: groups of five base-85 digits ('!' to 'u') for four bytes,
// 'z' for a group of four zeros, white space anywhere, "~>" at the end.
// As readers show what decoded before a fault, a fault ends the data: the
// group it spoils gives nothing and the groups before it stand. A group
// above 2^32 - 1 is no fault: readers take its value modulo 2^32, and so
// does this decoder; nor do they skip a leading "<~", whose '<' is a fault.
#include <initializer_list>

#include "filter/filter.h"

namespace quarlen {

namespace {

enum : unsigned char { A85_SPACE = 85, A85_ZERO = 86, A85_END = 87, A85_BAD = 88 };

struct a85_table {
    unsigned char v[256];
    constexpr a85_table() : v()
    {
        for (int c = 0; c < 256; ++c)
            v[c] = A85_BAD;
        for (int c = '!'; c <= 'u'; ++c)
            v[c] = (unsigned char)(c - '!');
        for (int c : {'\0', '\t', '\n', '\f', '\r', ' '})
            v[c] = A85_SPACE;
        v[(unsigned char)'z'] = A85_ZERO;
        v[(unsigned char)'~'] = A85_END; // "~>"; a '~' alone ends the data as well
    }
};

constexpr a85_table A85;

// Writes the top `count` bytes of a group's value.
bool put_group(uint32_t value, int count, unsigned char *out, int64_t out_cap, int64_t *n)
{
    if (out_cap - *n < count)
        return false;
    for (int k = 0; k < count; ++k)
        out[(*n)++] = (unsigned char)(value >> (24 - 8 * k));
    return true;
}

} // namespace

int ascii85_decode(const unsigned char *in, int64_t in_len, unsigned char *out,
                   int64_t out_cap, int64_t *out_len)
{
    *out_len = 0;
    if (in_len < 0 || out_cap < 0 || out_cap > FILTER_MAX_OUTPUT)
        return -1;
    int64_t n = 0;
    uint32_t value = 0; // of the digits of the current group so far, modulo 2^32
    int digits = 0;
    bool fault = false;
    for (int64_t i = 0; i < in_len; ++i) {
        unsigned char v = A85.v[in[i]];
        if (v < 85) {
            value = value * 85 + v;
            if (++digits < 5)
                continue;
            if (!put_group(value, 4, out, out_cap, &n))
                return -1;
            value = 0;
            digits = 0;
        } else if (v == A85_SPACE) {
            continue;
        } else if (v == A85_ZERO && digits == 0) {
            if (!put_group(0, 4, out, out_cap, &n))
                return -1;
        } else {
            // The end, or a fault: 'z' inside a group, a byte outside the
            // alphabet.
            fault = v != A85_END;
            break;
        }
    }
    // A last group of two to four digits stands for one to three bytes: it
    // is read as if padded with the highest digit. One digit alone holds
    // no byte.
    if (!fault && digits >= 2) {
        for (int k = digits; k < 5; ++k)
            value = value * 85 + 84;
        if (!put_group(value, digits - 1, out, out_cap, &n))
            return -1;
    }
    *out_len = n;
    return 0;
}

} // namespace quarlen
