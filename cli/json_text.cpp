#include "json_text.h"

#include <cstdio>

namespace cli {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Appends the escape for one ASCII byte, or the byte itself.
void append_ascii(std::string &out, unsigned char c)
{
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (c < 0x20) {
        char esc[8];
        snprintf(esc, sizeof esc, "\\u%04x", c);
        out += esc;
        return;
    }
    out += static_cast<char>(c);
}

} // namespace

size_t utf8_sequence_length(std::string_view s)
{
    if (s.empty())
        return 0;
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;       // overlong
        if (c == 0xED) hi = 0x9F;       // UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;       // overlong
        if (c == 0xF4) hi = 0x8F;       // above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < len || b(1) < lo || b(1) > hi)
        return 0;
    for (size_t i = 2; i < len; i++)
        if (!is_continuation(b(i)))
            return 0;
    return len;
}

void json_quote(std::string &out, std::string_view bytes)
{
    out += '"';
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            append_ascii(out, c);
            i++;
            continue;
        }
        size_t n = utf8_sequence_length(bytes.substr(i));
        if (n == 0) {
            out += "\\ufffd";
            i++;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    out += '"';
}

} // namespace cli
