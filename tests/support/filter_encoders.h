// Encoders for the stream filters, written for the tests from the format
// descriptions and independent of the library's decoders: the tests, the
// filter fuzz target and the filter benchmark encode with these and decode
// with the library. Flate comes from zlib.
#ifndef QUARLEN_TEST_FILTER_ENCODERS_H
#define QUARLEN_TEST_FILTER_ENCODERS_H

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace fenc {

using bytes = std::vector<unsigned char>;

inline bytes flate(const bytes &in, int level = 6)
{
    uLongf n = compressBound((uLong)in.size());
    bytes out(n);
    if (compress2(out.data(), &n, in.data(), (uLong)in.size(), level) != Z_OK)
        return {};
    out.resize(n);
    return out;
}

// Two digits a byte, a line break now and then, '>' at the end.
inline bytes asciihex(const bytes &in, bool upper = false)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    bytes out;
    for (size_t i = 0; i < in.size(); ++i) {
        out.push_back((unsigned char)digits[in[i] >> 4]);
        out.push_back((unsigned char)digits[in[i] & 15]);
        if (i % 32 == 31)
            out.push_back('\n');
    }
    out.push_back('>');
    return out;
}

// Groups of five digits, 'z' for a whole group of zeros, the last group
// cut to one digit more than its bytes, "~>" at the end.
inline bytes ascii85(const bytes &in)
{
    bytes out;
    for (size_t i = 0; i < in.size(); i += 4) {
        size_t n = in.size() - i < 4 ? in.size() - i : 4;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = v << 8 | (k < n ? in[i + k] : 0);
        if (n == 4 && v == 0) {
            out.push_back('z');
            continue;
        }
        char d[5];
        for (int k = 4; k >= 0; --k) {
            d[k] = (char)('!' + v % 85);
            v /= 85;
        }
        out.insert(out.end(), d, d + n + 1);
    }
    out.push_back('~');
    out.push_back('>');
    return out;
}

// Runs of two or more equal bytes as repeats, everything else as literal
// runs of up to 128 bytes, 128 at the end.
inline bytes runlength(const bytes &in)
{
    bytes out;
    size_t i = 0;
    while (i < in.size()) {
        size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i])
            ++run;
        if (run >= 2) {
            out.push_back((unsigned char)(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        size_t start = i;
        while (i < in.size() && i - start < 128 &&
               !(i + 1 < in.size() && in[i + 1] == in[i]))
            ++i;
        if (i == start)
            ++i;
        out.push_back((unsigned char)(i - start - 1));
        out.insert(out.end(), in.begin() + (long)start, in.begin() + (long)i);
    }
    out.push_back(128);
    return out;
}

// LZW with codes of 9 to 12 bits, first bit highest. The width of each code
// is the one its reader uses: the reader's table holds one entry fewer than
// the writer's at every code but the first after a clear, and widens when
// its next code plus early_change reaches 512, 1024 or 2048. With
// clear_when_full a clear is sent when the table is full; without, the
// writer goes on with a full table.
inline bytes lzw(const bytes &in, int early_change, bool clear_when_full = true,
                 bool clear_first = true)
{
    bytes out;
    uint32_t acc = 0;
    int nacc = 0;
    unsigned reader_next = 258;
    bool first_after_clear = true;
    auto width = [&] {
        unsigned top = reader_next + (unsigned)early_change;
        return top < 512 ? 9 : top < 1024 ? 10 : top < 2048 ? 11 : 12;
    };
    auto put = [&](unsigned code) {
        int w = width();
        acc = acc << w | code;
        nacc += w;
        while (nacc >= 8) {
            out.push_back((unsigned char)(acc >> (nacc - 8)));
            nacc -= 8;
        }
        acc &= (1u << nacc) - 1;
        if (code == 256) {
            reader_next = 258;
            first_after_clear = true;
        } else {
            if (!first_after_clear && reader_next < 4096)
                reader_next++;
            first_after_clear = false;
        }
    };
    std::map<std::pair<int, unsigned char>, unsigned> table;
    unsigned next = 258;
    if (clear_first)
        put(256);
    int w = -1; // the code of the string matched so far
    for (unsigned char c : in) {
        if (w < 0) {
            w = c;
            continue;
        }
        auto it = table.find({w, c});
        if (it != table.end()) {
            w = (int)it->second;
            continue;
        }
        put((unsigned)w);
        if (next < 4096)
            table[{w, c}] = next++;
        if (next == 4096 && clear_when_full) {
            put(256);
            table.clear();
            next = 258;
        }
        w = c;
    }
    if (w >= 0)
        put((unsigned)w);
    put(257);
    if (nacc > 0)
        out.push_back((unsigned char)(acc << (8 - nacc)));
    return out;
}

struct image_shape {
    int colors, bits, columns;
    size_t row() const { return ((size_t)colors * bits * columns + 7) / 8; }
    size_t pixel() const { size_t p = ((size_t)colors * bits + 7) / 8; return p ? p : 1; }
};

inline unsigned char paeth(int a, int b, int c)
{
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (unsigned char)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// PNG rows: each gets the type byte `type_of(row)` (0 to 4) and its bytes
// as differences from that type's guess. data must hold whole rows, or
// a last row cut short, which is encoded as far as it goes.
template <typename F> bytes png(const bytes &data, const image_shape &s, F type_of)
{
    bytes out;
    size_t row = s.row(), px = s.pixel();
    for (size_t r = 0; r * row < data.size(); ++r) {
        size_t at = r * row, n = data.size() - at < row ? data.size() - at : row;
        int type = type_of(r);
        out.push_back((unsigned char)type);
        for (size_t i = 0; i < n; ++i) {
            int left = i >= px ? data[at + i - px] : 0;
            int up = r > 0 ? data[at - row + i] : 0;
            int ul = r > 0 && i >= px ? data[at - row + i - px] : 0;
            int guess = type == 1 ? left : type == 2 ? up : type == 3 ? (left + up) / 2
                      : type == 4 ? paeth(left, up, ul) : 0;
            out.push_back((unsigned char)(data[at + i] - guess));
        }
    }
    return out;
}

inline bytes png(const bytes &data, const image_shape &s, int type)
{
    return png(data, s, [type](size_t) { return type; });
}

// The image with the bits after each row's last component cleared, as a
// decoder of TIFF rows gives them.
inline bytes clear_padding(bytes data, const image_shape &s)
{
    size_t used = (size_t)s.colors * s.bits * s.columns % 8, row = s.row();
    if (used == 0)
        return data;
    for (size_t at = row - 1; at < data.size(); at += row)
        data[at] &= (unsigned char)(0xff00 >> used);
    return data;
}

// TIFF predictor 2: each component minus the same component of the pixel
// before it in the row, at the component's own width. A last row cut short
// is encoded as far as its whole components go.
inline bytes tiff(const bytes &data, const image_shape &s)
{
    bytes out = data;
    size_t row = s.row();
    for (size_t at = 0; at < data.size(); at += row) {
        size_t n = data.size() - at < row ? data.size() - at : row;
        size_t comps = (size_t)s.columns * s.colors;
        if (comps > n * 8 / s.bits)
            comps = n * 8 / s.bits;
        auto get = [&](size_t k) -> unsigned {
            if (s.bits == 16)
                return (unsigned)data[at + 2 * k] << 8 | data[at + 2 * k + 1];
            if (s.bits == 8)
                return data[at + k];
            size_t bit = k * s.bits;
            return (data[at + bit / 8] >> (8 - s.bits - bit % 8)) & ((1u << s.bits) - 1);
        };
        auto set = [&](size_t k, unsigned v) {
            if (s.bits == 16) {
                out[at + 2 * k] = (unsigned char)(v >> 8);
                out[at + 2 * k + 1] = (unsigned char)v;
                return;
            }
            if (s.bits == 8) {
                out[at + k] = (unsigned char)v;
                return;
            }
            size_t bit = k * s.bits;
            unsigned shift = 8 - s.bits - bit % 8, mask = ((1u << s.bits) - 1) << shift;
            out[at + bit / 8] = (unsigned char)((out[at + bit / 8] & ~mask) | ((v << shift) & mask));
        };
        for (size_t k = s.colors; k < comps; ++k)
            set(k, get(k) - get(k - s.colors));
    }
    return out;
}

} // namespace fenc

#endif
