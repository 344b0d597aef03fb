// Signed decimal integers at a cursor. A digit run too long for 64 bits is
// consumed whole and saturates at INT64_MAX (or -INT64_MAX), which lies
// outside every range a caller accepts; nothing overflows.
#include "lex/lex.h"

namespace quarlen {

namespace {

// Reads [white space and comments] [sign] digits from *cursor, below len. On success moves the
// cursor past the digits; on failure returns -1 and leaves it alone.
int64_t read_signed(const char *text, int64_t len, int64_t *cursor, bool plus_ok)
{
    int64_t i = *cursor;
    if (i < 0 || i >= len)
        return -1;
    i = skip_ws({text, len}, i);
    if (i >= len)
        return -1;
    bool negative = false;
    if (text[i] == '-' || (plus_ok && text[i] == '+')) {
        negative = text[i] == '-';
        i++;
        if (i >= len)
            return -1;
    }
    if (!is_digit((unsigned char)text[i]))
        return -1;
    int64_t value = 0;
    while (i < len && is_digit((unsigned char)text[i])) {
        int digit = text[i] - '0';
        if (value > (INT64_MAX - digit) / 10)
            value = INT64_MAX;
        else
            value = value * 10 + digit;
        i++;
    }
    *cursor = i;
    return negative ? -value : value;
}

} // namespace

int64_t parse_int_at(span t, int64_t *cursor)
{
    return read_signed(t.p, t.n, cursor, false);
}

int64_t read_int_adv(span t, int64_t *cursor)
{
    return read_signed(t.p, t.n, cursor, true);
}

int64_t read_ref_adv(span t, int64_t *cursor)
{
    int64_t num = parse_int_at(t, cursor);
    int64_t p = skip_ws(t, *cursor);
    if (p < t.n && is_digit((unsigned char)t.p[p]))
        parse_int_at(t, &p);
    p = skip_ws(t, p);
    if (p < t.n && t.p[p] == 'R')
        p++;
    *cursor = p;
    return num;
}

} // namespace quarlen
