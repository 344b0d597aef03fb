// Keyword and name searches over a span. Every function reads only the
// span's bytes, needs no terminator and allocates nothing; a negative start is taken as 0 so nothing before the range is
// ever read.
#include <algorithm>
#include <cstring>
#include <emmintrin.h>

#include "lex/lex.h"

namespace quarlen {

namespace {

inline unsigned char byte_at(const char *text, int64_t i)
{
    return (unsigned char)text[i];
}

// The keyword boundary: the bytes on both sides of [i, i + k) are not
// alphanumeric, where the edges of the range count as boundaries.
bool kw_bounded(span t, int64_t i, int64_t k)
{
    if (i > 0 && is_alnum(byte_at(t.p, i - 1)))
        return false;
    return i + k == t.n || !is_alnum(byte_at(t.p, i + k));
}

// The byte a name holds at i, and in *next where the one after it starts.
int name_byte(span t, int64_t i, int64_t *next)
{
    unsigned char c = byte_at(t.p, i);
    if (c == '#' && i + 2 < t.n) {
        int h = hex_value(byte_at(t.p, i + 1)), l = hex_value(byte_at(t.p, i + 2));
        if (h >= 0 && l >= 0) {
            *next = i + 3;
            return h * 16 + l;
        }
    }
    *next = i + 1;
    return c;
}

// Just past the key's bytes in the name at slash, decoded, with the
// boundary after them; -1 when the name is not k.
int64_t decoded_key_end(span t, int64_t slash, key k)
{
    if (slash < 0 || slash >= t.n || t.p[slash] != '/')
        return -1;
    int64_t i = slash + 1;
    for (int64_t j = 0; j < k.n; j++) {
        if (i >= t.n)
            return -1;
        int64_t next;
        if (name_byte(t, i, &next) != (unsigned char)k.p[j])
            return -1;
        i = next;
    }
    if (i < t.n) {
        int64_t next;
        if (is_name_char((unsigned char)name_byte(t, i, &next)))
            return -1;
    }
    return i;
}

// find_name over a text that holds escapes: every slash is tried.
int64_t find_name_decoded(span t, int64_t a, key k)
{
    while (a < t.n) {
        const void *hit = memchr(t.p + a, '/', (size_t)(t.n - a));
        if (!hit)
            return -1;
        a = (const char *)hit - t.p;
        if (decoded_key_end(t, a, k) >= 0)
            return a;
        a++;
    }
    return -1;
}

} // namespace

bool name_is(span t, int64_t slash, key k) { return decoded_key_end(t, slash, k) >= 0; }

int64_t past_name_at(span t, int64_t slash, key k) { return decoded_key_end(t, slash, k); }

int64_t decode_name_escapes(char *text, int64_t len)
{
    if (!memchr(text, '#', (size_t)len))
        return len;
    const span t = {text, len};
    int64_t w = 0, r = 0;
    while (r < len) {
        char c = text[r];
        if (c == '(') {
            // A string's bytes are its own: copied as they stand.
            int64_t e = literal_end(t, r);
            int64_t to = e < 0 ? len : e;
            memmove(text + w, text + r, (size_t)(to - r));
            w += to - r;
            r = to;
            continue;
        }
        int64_t next;
        int b = c == '#' ? name_byte(t, r, &next) : (next = r + 1, (unsigned char)c);
        // An escape stays when its byte is no name character, and when its
        // byte would make a new escape with a "#" just written.
        if (next == r + 3 &&
            (!is_name_char((unsigned char)b) ||
             (hex_value((unsigned char)b) >= 0 &&
              ((w >= 1 && text[w - 1] == '#') ||
               (w >= 2 && text[w - 2] == '#' && hex_value((unsigned char)text[w - 1]) >= 0)))))
            next = r + 1, b = (unsigned char)c;
        text[w++] = (char)b;
        r = next;
    }
    text[w] = 0;
    return w;
}

int64_t comment_end(span t, int64_t pos)
{
    return find_any3(t, pos + 1, '\r', '\n', '\n');
}

int64_t skip_ws(span t, int64_t pos)
{
    if (pos < 0)
        pos = 0;
    while (pos < t.n) {
        unsigned char c = byte_at(t.p, pos);
        if (is_pdf_ws(c))
            pos++;
        else if (c == '%')
            pos = comment_end(t, pos);
        else
            break;
    }
    return pos;
}

int64_t find_any4(span t, int64_t p, char a, char b, char c, char d)
{
    const char *text = t.p;
    const int64_t end = t.n;
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c),
                  vd = _mm_set1_epi8(d);
    while (p + 16 <= end) {
        __m128i x = _mm_loadu_si128((const __m128i *)(text + p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                                   _mm_or_si128(_mm_cmpeq_epi8(x, vc), _mm_cmpeq_epi8(x, vd)));
        unsigned m = (unsigned)_mm_movemask_epi8(hit);
        if (m)
            return p + __builtin_ctz(m);
        p += 16;
    }
    while (p < end && text[p] != a && text[p] != b && text[p] != c && text[p] != d)
        p++;
    return p;
}

int64_t find_any3(span t, int64_t p, char a, char b, char c)
{
    const char *text = t.p;
    const int64_t end = t.n;
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    while (p + 16 <= end) {
        __m128i x = _mm_loadu_si128((const __m128i *)(text + p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                                   _mm_cmpeq_epi8(x, vc));
        unsigned m = (unsigned)_mm_movemask_epi8(hit);
        if (m)
            return p + __builtin_ctz(m);
        p += 16;
    }
    while (p < end && text[p] != a && text[p] != b && text[p] != c)
        p++;
    return p;
}

int64_t find_pair_of(span t, int64_t from, char a, const char *set, int n)
{
    const char *text = t.p;
    const int64_t last = t.n - 2; // the last offset where a pair fits
    if (from < 0)
        from = 0;
    int64_t i = from;
    const __m128i va = _mm_set1_epi8(a);
    __m128i vs[8];
    for (int k = 0; k < n; k++)
        vs[k] = _mm_set1_epi8(set[k]);
    while (i + 16 <= last + 1) {
        __m128i x = _mm_loadu_si128((const __m128i *)(text + i));
        __m128i y = _mm_loadu_si128((const __m128i *)(text + i + 1));
        __m128i second = _mm_cmpeq_epi8(y, vs[0]);
        for (int k = 1; k < n; k++)
            second = _mm_or_si128(second, _mm_cmpeq_epi8(y, vs[k]));
        unsigned m = (unsigned)_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, va), second));
        if (m)
            return i + __builtin_ctz(m);
        i += 16;
    }
    for (; i <= last; i++)
        if (text[i] == a && memchr(set, text[i + 1], (size_t)n))
            return i;
    return -1;
}

// find_pair_of with a set of one byte, written out on its own: it is the
// keyword and name search under nearly every stage, and a body shared with
// the set form (even one specialised for the set's size) measured an
// eighth slower on short ranges.
int64_t find_pair(span t, int64_t from, char a, char b)
{
    const char *text = t.p;
    const int64_t last = t.n - 2; // the last offset where a pair fits
    if (from < 0)
        from = 0;
    int64_t i = from;
    // Sixteen candidate offsets at a time: the bytes at i .. i+15 against a
    // and those at i+1 .. i+16 against b, both loads inside text[.. last+1].
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    while (i + 16 <= last + 1) {
        __m128i x = _mm_loadu_si128((const __m128i *)(text + i));
        __m128i y = _mm_loadu_si128((const __m128i *)(text + i + 1));
        unsigned m = (unsigned)_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb)));
        if (m)
            return i + __builtin_ctz(m);
        i += 16;
    }
    for (; i <= last; i++)
        if (text[i] == a && text[i + 1] == b)
            return i;
    return -1;
}

bool kw_at(span t, int64_t pos, key keyword)
{
    int64_t k = keyword.n;
    if (pos < 0 || t.n < k || pos > t.n - k)
        return false;
    if (memcmp(t.p + pos, keyword.p, (size_t)k) != 0)
        return false;
    return kw_bounded(t, pos, k);
}

int64_t find_kw(span t, int64_t start, key keyword)
{
    int64_t k = keyword.n;
    if (k == 0 || t.n < k)
        return -1; // an empty keyword names nothing
    int64_t i = start < 0 ? 0 : start;
    int64_t last = t.n - k; // the last offset where the keyword still fits
    // The pair ends inside the keyword, so inside t[.. last + 1].
    span pairs = span_first(t, last + 2);
    while (i <= last) {
        // Candidates are the offsets that hold the keyword's first two
        // bytes (its only byte, for a one-byte keyword).
        if (k == 1) {
            const void *hit = memchr(t.p + i, keyword.p[0], (size_t)(last - i + 1));
            if (!hit)
                return -1;
            i = (const char *)hit - t.p;
        } else {
            i = find_pair(pairs, i, keyword.p[0], keyword.p[1]);
            if (i < 0)
                return -1;
        }
        if (memcmp(t.p + i + 1, keyword.p + 1, (size_t)(k - 1)) == 0 && kw_bounded(t, i, k))
            return i;
        i++;
    }
    return -1;
}

namespace {

int64_t find_name_plain(span t, int64_t start, key k);

} // namespace

int64_t find_name(span t, int64_t start, key k)
{
    int64_t a = start < 0 ? 0 : start;
    // The byte-for-byte search is exact up to the first "#": an escaped
    // name, or an escape that continues the name after the key, needs one.
    // Only the bytes the plain search went over are looked at for it, so
    // that a caller stepping through the matches of a large text reads it
    // about once.
    int64_t r = find_name_plain(t, a, k);
    int64_t upto = r < 0 ? t.n : std::min(t.n, past_name(r, k) + 3);
    if (a >= upto || !memchr(t.p + a, '#', (size_t)(upto - a)))
        return r;
    return find_name_decoded(t, a, k);
}

namespace {

int64_t find_name_plain(span t, int64_t start, key k)
{
    const char *text = t.p;
    int64_t n = k.n;
    int64_t e = t.n;
    if (e < n + 1)
        return -1; // no room for the slash and the key
    int64_t a = start < 0 ? 0 : start;
    int64_t last = e - 1 - n; // the last slash offset whose key fits before e
    // The slash and the key's first byte: the pair ends before e.
    span pairs = span_first(t, last + 2);
    while (a <= last) {
        if (n == 0) {
            const void *hit = memchr(text + a, '/', (size_t)(last - a + 1));
            if (!hit)
                return -1;
            a = (const char *)hit - text;
        } else {
            a = find_pair(pairs, a, '/', k.p[0]);
            if (a < 0)
                return -1;
        }
        // The name ends at e or at a byte that cannot continue a name; the
        // byte at e itself lies outside the search and is never looked at.
        if (memcmp(text + a + 1, k.p, (size_t)n) == 0 &&
            (a + 1 + n == e || !is_name_char(byte_at(text, a + 1 + n))))
            return a;
        a++;
    }
    return -1;
}

} // namespace

int64_t find_name_top(span t, int64_t start)
{
    // Read as tokens: nothing in a string, a hex string or a comment is a
    // name, and a name is /Type only when the whole name, decoded, is.
    int64_t depth = 0;
    for (int64_t p = start < 0 ? 0 : start; p < t.n;) {
        const token k = token_next(t, p);
        if (k.kind == tok_dict_open)
            depth++;
        else if (k.kind == tok_dict_close && depth > 0)
            depth--;
        else if (k.kind == tok_name && depth <= 1 && name_token_is(t, k, "Type"))
            return p;
        p = k.to;
    }
    return -1;
}

int64_t find_dict_close(span t, int64_t start)
{
    const char *text = t.p;
    int64_t end = t.n;
    if (start < 0)
        start = 0;
    if (start >= end)
        return -1;
    int64_t depth = 0;
    int64_t p = start;
    while (p < end) {
        unsigned char c = byte_at(text, p);
        if (c == '<') {
            if (p + 1 >= end)
                return -1;
            if (byte_at(text, p + 1) == '<') {
                depth++;
                p += 2;
            } else {
                // A hex string: a reader takes everything up to its ">"
                // as its digits, so a "(" or a "<<" in it opens nothing
                // and its ">" is no half of a ">>".
                const void *gt = memchr(text + p + 1, '>', (size_t)(end - p - 1));
                if (!gt)
                    return -1;
                p = (const char *)gt - text + 1;
            }
        } else if (c == '>') {
            if (p + 1 >= end)
                return -1;
            if (byte_at(text, p + 1) == '>') {
                depth--;
                if (depth == 0)
                    return p;
                p += 2;
            } else {
                p++;
            }
        } else if (c == '(') {
            // A literal string hides "<<" and ">>"; it must end with a byte
            // to spare inside the range, since the ">>" is still to come.
            p = literal_end(t, p);
            if (p < 0 || p >= end)
                return -1;
        } else if (c == '%') {
            // So does a comment, to its line end.
            p = comment_end(t, p);
        } else {
            // Nor do other bytes between the tokens.
            p = find_any4(t, p + 1, '<', '>', '(', '%');
        }
    }
    return -1;
}

int64_t dict_stream_kw(span t, int64_t dict_start)
{
    int64_t c = find_dict_close(t, dict_start);
    if (c < 0)
        return -1;
    int64_t i = skip_ws(t, c + 2);
    return kw_at(t, i, "stream") ? i : -1;
}

} // namespace quarlen
