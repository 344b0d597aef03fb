// The end of one PDF value: name, literal or hex string, dictionary, array,
// number or reference, or a bare keyword. Reads only [0, len).
#include <cstring>

#include "lex/lex.h"

namespace quarlen {

namespace {

inline unsigned char byte_at(const char *text, int64_t i)
{
    return (unsigned char)text[i];
}

// Past the literal string whose "(" is at p: parentheses nest and a
// backslash takes the next byte with it. -1 when the string does not close
// inside the range.
int64_t literal_end(const char *text, int64_t len, int64_t p)
{
    if (p + 1 >= len)
        return -1;
    int64_t nest = 1;
    int64_t q = p + 1;
    while (nest > 0 && q < len) {
        unsigned char c = byte_at(text, q);
        if (c == '\\') {
            q += 2;
            continue;
        }
        if (c == '(')
            nest++;
        else if (c == ')')
            nest--;
        q++;
    }
    return nest > 0 ? -1 : q;
}

// Past the dictionary whose "<<" is at p. Tokens are "<<", ">>", literal
// strings and single bytes; a token must start at len - 2 or earlier, so a
// dictionary whose ">>" needs a byte beyond the range does not close.
int64_t dict_end(const char *text, int64_t len, int64_t p)
{
    int64_t depth = 0;
    int64_t q = p;
    while (q <= len - 2) {
        unsigned char c = byte_at(text, q);
        unsigned char n = byte_at(text, q + 1);
        if (c == '<' && n == '<') {
            depth++;
            q += 2;
        } else if (c == '>' && n == '>') {
            depth--;
            q += 2;
            if (depth == 0)
                return q;
        } else if (c == '(') {
            q = literal_end(text, len, q);
            if (q < 0)
                return -1;
        } else {
            q++;
        }
    }
    return -1;
}

// Past the array whose "[" is at p; "]" inside strings and the bytes of a
// "<<" pair are passed over.
int64_t array_end(const char *text, int64_t len, int64_t p)
{
    int64_t depth = 0;
    int64_t q = p;
    while (q < len) {
        unsigned char c = byte_at(text, q);
        if (c == '[') {
            depth++;
            q++;
        } else if (c == ']') {
            depth--;
            q++;
            if (depth == 0)
                return q;
        } else if (c == '(') {
            q = literal_end(text, len, q);
            if (q < 0)
                return -1;
        } else if (c == '<' && q + 1 < len && byte_at(text, q + 1) == '<') {
            q += 2;
        } else {
            q++;
        }
    }
    return -1;
}

int64_t skip_value_ws(const char *text, int64_t len, int64_t q)
{
    while (q < len && is_value_ws(byte_at(text, q)))
        q++;
    return q;
}

int64_t digits_end(const char *text, int64_t len, int64_t q)
{
    while (q < len && is_digit(byte_at(text, q)))
        q++;
    return q;
}

// A number whose digits start at q (an optional fraction after "."), grown
// to a reference when "<ws> digits <ws> R" follows and the R stands alone.
int64_t number_end(const char *text, int64_t len, int64_t q)
{
    q = digits_end(text, len, q);
    if (q < len && byte_at(text, q) == '.')
        q = digits_end(text, len, q + 1);
    int64_t r = skip_value_ws(text, len, q);
    int64_t g = digits_end(text, len, r);
    if (g == r)
        return q;
    r = skip_value_ws(text, len, g);
    if (r < len && byte_at(text, r) == 'R' && (r + 1 == len || !is_alnum(byte_at(text, r + 1))))
        return r + 1;
    return q;
}

} // namespace

int64_t skip_pdf_value(const char *text, int64_t len, int64_t pos)
{
    if (pos < 0)
        pos = 0;
    if (pos >= len)
        return -1;
    pos = skip_value_ws(text, len, pos);
    if (pos >= len)
        return -1;
    unsigned char c = byte_at(text, pos);
    if (c == '/') {
        int64_t q = pos + 1;
        while (q < len && is_name_char(byte_at(text, q)))
            q++;
        return q;
    }
    if (c == '(')
        return literal_end(text, len, pos);
    if (c == '<') {
        if (pos + 1 >= len)
            return -1;
        if (byte_at(text, pos + 1) == '<')
            return dict_end(text, len, pos);
        const void *gt = memchr(text + pos + 1, '>', (size_t)(len - pos - 1));
        return gt ? (const char *)gt - text + 1 : -1;
    }
    if (c == '[')
        return array_end(text, len, pos);
    if (c == '+' || c == '-')
        return number_end(text, len, pos + 1);
    if (is_digit(c))
        return number_end(text, len, pos);
    if (is_alpha(c)) {
        int64_t q = pos + 1;
        while (q < len && is_alpha(byte_at(text, q)))
            q++;
        return q;
    }
    return -1;
}

} // namespace quarlen
