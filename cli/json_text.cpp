/*
 * Builds a quoted JSON string in one pass over raw bytes. json_quote sends bytes below 0x80
 * through the escape switch and gives the rest to utf8_scan, which says how many bytes to consume
 * and whether they are copied or replaced. At least one byte is consumed per turn, so the loop
 * ends on malformed input too.
 */
#include "json_text.h"

#include <cstdio>

namespace cli {

namespace {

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

size_t utf8_scan(std::string_view s, bool &valid)
{
    unsigned char c = static_cast<unsigned char>(s[0]);
    valid = c < 0x80;
    if (valid)
        return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0; // overlong
        if (c == 0xED) hi = 0x9F; // UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90; // overlong
        if (c == 0xF4) hi = 0x8F; // above U+10FFFF
    } else {
        return 1;
    }
    size_t i = 1;
    for (; i < len && i < s.size(); i++) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF))
            break;
    }
    // i stops at the first byte that cannot continue the sequence. For E2 82 41 it is 2 of 3, so
    // the pair is consumed as invalid and 41 is scanned afresh.
    valid = i == len;
    return i;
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
        bool valid;
        size_t n = utf8_scan(bytes.substr(i), valid);
        if (valid)
            out.append(bytes.substr(i, n));
        else
            out += "\\ufffd";
        i += n;
    }
    out += '"';
}

} // namespace cli
