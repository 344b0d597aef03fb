// The end of one PDF value: name, literal or hex string, dictionary, array,
// number or reference, or a bare keyword. Reads only [0, len).
//
// Callers that try many offsets of one text (entry removal, the /Names pair
// walks) go through a skip_memo, so that hostile texts full of strings,
// arrays or dictionaries that never close cost linear time rather than one
// scan to the end of the text per offset.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"

namespace quarlen {

namespace {

inline unsigned char byte_at(const char *text, int64_t i)
{
    return (unsigned char)text[i];
}

// Past the first ">" at or after from, or -1: the end of the hex string
// whose "<" stands just before from.
int64_t hex_end(span t, int64_t from)
{
    if (from >= t.n)
        return -1;
    const void *gt = memchr(t.p + from, '>', (size_t)(t.n - from));
    return gt ? (const char *)gt - t.p + 1 : -1;
}

// Past the literal string, hex string (its "<" alone, not "<<") or comment
// whose first byte c is at q: what they hold opens and closes nothing for
// a walk that counts brackets. -1 for a string that never closes.
int64_t past_hidden(span t, int64_t q, unsigned char c)
{
    if (c == '(')
        return literal_end(t, q);
    if (c == '<')
        return hex_end(t, q + 1);
    return comment_end(t, q);
}

// Past the dictionary whose "<<" is at p. Tokens are "<<", ">>", literal
// and hex strings, comments and single bytes; a token must start at len - 2
// or earlier, so a dictionary whose ">>" needs a byte beyond the range does
// not close.
int64_t dict_end(span t, int64_t p)
{
    const char *text = t.p;
    int64_t len = t.n;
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
        } else if (c == '(' || c == '<' || c == '%') {
            q = past_hidden(t, q, c); // a "<" here stands alone
            if (q < 0)
                return -1;
        } else {
            // Up to the next byte that can start a token; one at the last
            // byte cannot.
            q = find_any4(span_first(t, len - 1), q + 1, '<', '>', '(', '%');
        }
    }
    return -1;
}

// Past the array whose "[" is at p; a "]" inside a literal or hex string or
// a comment is passed over, and so are the bytes of a "<<" or ">>" pair.
int64_t array_end(span t, int64_t p)
{
    const char *text = t.p;
    int64_t len = t.n;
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
        } else if (c == '<' && q + 1 < len && byte_at(text, q + 1) == '<') {
            q += 2;
        } else if (c == '(' || c == '<' || c == '%') {
            q = past_hidden(t, q, c);
            if (q < 0)
                return -1;
        } else {
            q++;
        }
    }
    return -1;
}

int64_t skip_value_ws(span t, int64_t q)
{
    while (q < t.n && is_value_ws(byte_at(t.p, q)))
        q++;
    return q;
}

int64_t digits_end(span t, int64_t q)
{
    while (q < t.n && is_digit(byte_at(t.p, q)))
        q++;
    return q;
}

// A number whose digits start at q (an optional fraction after "."), grown
// to a reference when "<ws> digits <ws> R" follows and the R stands alone.
int64_t number_end(span t, int64_t q)
{
    const char *text = t.p;
    int64_t len = t.n;
    q = digits_end(t, q);
    if (q < len && byte_at(text, q) == '.')
        q = digits_end(t, q + 1);
    int64_t r = skip_value_ws(t, q);
    int64_t g = digits_end(t, r);
    if (g == r)
        return q;
    r = skip_value_ws(t, g);
    if (r < len && byte_at(text, r) == 'R' && (r + 1 == len || !is_alnum(byte_at(text, r + 1))))
        return r + 1;
    return q;
}

// Past a name, number, reference or bare keyword that begins at pos with
// byte c; -1 when c begins no value. None of these can fail once started, so
// they need no memo.
int64_t simple_value_end(span t, int64_t pos, unsigned char c)
{
    const char *text = t.p;
    int64_t len = t.n;
    if (c == '/' || is_alpha(c)) {
        // A name or a bare keyword ends where every token does, at white
        // space or a delimiter: /Arial,Bold is one name to a reader, and an
        // escape's "#" is part of it.
        int64_t q = pos + 1;
        while (q < len && is_regular(byte_at(text, q)))
            q++;
        return q;
    }
    if (c == '+' || c == '-')
        return number_end(t, pos + 1);
    if (is_digit(c))
        return number_end(t, pos);
    return -1;
}

// ---- matching tables ---------------------------------------------------
//
// Each of the three walks (literal string, dictionary, array) is a chain of
// tokens: from a token start the next one is fixed (a backslash pair, a "<<"
// pair, a whole literal string, one byte). Over all offsets these chains
// form a forest whose roots are the offsets where no token may start. Each
// token changes the nesting by +1 (an opener), -1 (a closer) or 0. For a
// node u let ret[u] be the first node after u on its chain at which the
// nesting, counted from u, first drops below zero (the offset just past the
// closer that balances what lies open before u), or -1 when the chain ends
// first. Walking backwards over the text:
//   closer:  ret[u] = next(u)
//   neutral: ret[u] = ret[next(u)]
//   opener:  a = ret[next(u)] (just past u's own closer), ret[u] = ret[a]
// and the walk that starts with the opener at p ends at ret[next(p)]. That
// is exactly where the plain walk stops, for every start, in O(1). Outside
// strings a comment is one neutral token up to its line end (`eol`, the
// first CR or LF after u, or len), and a hex string one up to just past its
// ">" (`gt`, the first ">" after u; none makes u a root).

template <typename T> void build_lit_table(const char *text, int64_t len, T *ret)
{
    ret[len] = -1;
    for (int64_t u = len - 1; u >= 0; u--) {
        unsigned char c = byte_at(text, u);
        if (c == ')') {
            ret[u] = (T)(u + 1);
        } else if (c == '(') {
            int64_t a = ret[u + 1];
            ret[u] = a < 0 ? (T)-1 : ret[a];
        } else if (c == '\\') {
            // A backslash as the last byte steps beyond the text: a root.
            ret[u] = u + 2 > len ? ret[len] : ret[u + 2];
        } else {
            ret[u] = ret[u + 1];
        }
    }
}

// No token starts at len - 1 or later, so both are roots. A literal string
// is one neutral token reaching to its end (lit[u + 1] for its "(" at u).
template <typename T>
void build_dict_table(const char *text, int64_t len, const T *lit, T *ret)
{
    ret[len] = -1;
    if (len >= 1)
        ret[len - 1] = -1;
    int64_t eol = len;
    int64_t gt = len;
    if (len >= 1 && (byte_at(text, len - 1) == '\r' || byte_at(text, len - 1) == '\n'))
        eol = len - 1;
    if (len >= 1 && byte_at(text, len - 1) == '>')
        gt = len - 1;
    for (int64_t u = len - 2; u >= 0; u--) {
        unsigned char c = byte_at(text, u);
        unsigned char n = byte_at(text, u + 1);
        if (c == '\r' || c == '\n')
            eol = u;
        if (c == '%') {
            ret[u] = ret[eol];
        } else if (c == '<' && n == '<') {
            int64_t a = ret[u + 2];
            ret[u] = a < 0 ? (T)-1 : ret[a];
        } else if (c == '<') {
            ret[u] = gt < len ? ret[gt + 1] : (T)-1;
        } else if (c == '>' && n == '>') {
            ret[u] = (T)(u + 2);
        } else if (c == '(') {
            int64_t e = lit[u + 1];
            ret[u] = e < 0 ? (T)-1 : ret[e];
        } else {
            ret[u] = ret[u + 1];
        }
        if (c == '>')
            gt = u;
    }
}

template <typename T>
void build_array_table(const char *text, int64_t len, const T *lit, T *ret)
{
    ret[len] = -1;
    int64_t eol = len;
    int64_t gt = len; // the first ">" after u
    for (int64_t u = len - 1; u >= 0; u--) {
        unsigned char c = byte_at(text, u);
        if (c == '\r' || c == '\n')
            eol = u;
        if (c == '%') {
            ret[u] = ret[eol];
        } else if (c == '[') {
            int64_t a = ret[u + 1];
            ret[u] = a < 0 ? (T)-1 : ret[a];
        } else if (c == ']') {
            ret[u] = (T)(u + 1);
        } else if (c == '(') {
            int64_t e = lit[u + 1];
            ret[u] = e < 0 ? (T)-1 : ret[e];
        } else if (c == '<' && u + 1 < len && byte_at(text, u + 1) == '<') {
            ret[u] = ret[u + 2];
        } else if (c == '<') {
            ret[u] = gt < len ? ret[gt + 1] : (T)-1;
        } else {
            ret[u] = ret[u + 1];
        }
        if (c == '>')
            gt = u;
    }
}

enum { walk_lit = 0, walk_dict = 1, walk_array = 2 };
enum { table_absent = 0, table_ready = 1, table_unavailable = 2 };

int64_t table_at(const skip_memo *m, int walk, int64_t i)
{
    if (m->wide)
        return ((const int64_t *)m->table[walk])[i];
    return ((const int32_t *)m->table[walk])[i];
}

// Fills the table of one walk, in entries of type T (int64_t for texts
// past the 32-bit offsets).
template <class T> void table_fill(const skip_memo *m, int walk, void *t)
{
    T *ret = (T *)t;
    const T *lit = (const T *)m->table[walk_lit];
    if (walk == walk_lit)
        build_lit_table(m->text, m->len, ret);
    else if (walk == walk_dict)
        build_dict_table(m->text, m->len, lit, ret);
    else
        build_array_table(m->text, m->len, lit, ret);
}

// Allocates and fills the table of one walk; false without memory. The
// dictionary and array tables read the literal table, which is made first.
bool table_make(skip_memo *m, int walk)
{
    size_t width = m->wide ? sizeof(int64_t) : sizeof(int32_t);
    if ((uint64_t)m->len >= (uint64_t)(SIZE_MAX / width))
        return false;
    void *t = mem_malloc_spare((size_t)(m->len + 1) * width);
    if (!t)
        return false;
    m->table[walk] = t;
    if (m->wide)
        table_fill<int64_t>(m, walk, t);
    else
        table_fill<int32_t>(m, walk, t);
    return true;
}

// Makes the table of a walk if it is not there yet, the literal table first
// for the other two; a table that could not be made is not tried again.
bool table_ensure(skip_memo *m, int walk)
{
    if (m->state[walk] == table_absent) {
        bool ok = (walk == walk_lit || table_ensure(m, walk_lit)) && table_make(m, walk);
        m->state[walk] = ok ? table_ready : table_unavailable;
    }
    return m->state[walk] == table_ready;
}

// Whether walks of this kind are answered from the table. It is made once
// the plain walks of the kind have cost more than the budget, so ordinary
// texts allocate nothing; without memory the plain walks go on, with the
// same results.
bool table_in_use(skip_memo *m, int walk)
{
    if (m->state[walk] == table_absent && m->spent[walk] < m->budget)
        return false;
    return table_ensure(m, walk);
}

// The plain walk of one kind whose opener is at q.
int64_t plain_walk(span t, int walk, int64_t q)
{
    if (walk == walk_lit)
        return literal_end(t, q);
    return walk == walk_dict ? dict_end(t, q) : array_end(t, q);
}

// Where the value at or after pos ends, told by its first byte after white
// space: a literal string, a dictionary, a hex string, an array or a simple
// value. The plain skip and the memo read values alike and differ only in
// how they pass white space (ws), walk an opener (walk) and end a hex
// string (hex, from the byte after its "<").
template <class Ws, class Walk, class Hex>
int64_t value_end_by_first_byte(span t, int64_t pos, Ws ws, Walk walk, Hex hex)
{
    if (pos < 0)
        pos = 0;
    if (pos >= t.n)
        return -1;
    pos = ws(pos);
    if (pos >= t.n)
        return -1;
    unsigned char c = byte_at(t.p, pos);
    if (c == '(')
        return walk(walk_lit, pos);
    if (c == '<') {
        if (pos + 1 >= t.n)
            return -1;
        if (byte_at(t.p, pos + 1) == '<')
            return walk(walk_dict, pos);
        return hex(pos + 1);
    }
    if (c == '[')
        return walk(walk_array, pos);
    return simple_value_end(t, pos, c);
}

// The walk of one kind whose opener is at q, from the table or plain; a
// plain walk is charged with the bytes it may have read.
int64_t memo_walk(skip_memo *m, int walk, int64_t q)
{
    if (table_in_use(m, walk)) {
        // The walk goes on from the token after the opener.
        int64_t next = walk == walk_dict ? q + 2 : q + 1;
        return table_at(m, walk, next);
    }
    int64_t e = plain_walk({m->text, m->len}, walk, q);
    int64_t cost = (e < 0 ? m->len : e) - q;
    m->spent[walk] = cost > INT64_MAX - m->spent[walk] ? INT64_MAX : m->spent[walk] + cost;
    return e;
}

// First byte at or after pos that is not value white space. The last run
// found is kept: the offsets callers try next mostly fall into it.
int64_t memo_ws_end(skip_memo *m, int64_t pos)
{
    if (pos >= m->ws_from && pos <= m->ws_to)
        return m->ws_to;
    m->ws_from = pos;
    m->ws_to = skip_value_ws({m->text, m->len}, pos);
    return m->ws_to;
}

// Past the first ">" at or after from, or -1. The last search is kept in the
// same way: one ">" (or its absence) answers every start before it.
int64_t memo_hex_end(skip_memo *m, int64_t from)
{
    if (!(from >= m->hex_from && (m->hex_gt < 0 || from <= m->hex_gt))) {
        const void *gt = memchr(m->text + from, '>', (size_t)(m->len - from));
        m->hex_from = from;
        m->hex_gt = gt ? (const char *)gt - m->text : -1;
    }
    return m->hex_gt < 0 ? -1 : m->hex_gt + 1;
}

} // namespace

int64_t skip_pdf_value(span t, int64_t pos)
{
    return value_end_by_first_byte(
        t, pos, [&](int64_t p) { return skip_value_ws(t, p); },
        [&](int w, int64_t q) { return plain_walk(t, w, q); }, [&](int64_t from) { return hex_end(t, from); });
}

void skip_memo_init(skip_memo *m, span t)
{
    memset(m, 0, sizeof *m);
    m->text = t.p;
    m->len = t.n < 0 ? 0 : t.n;
    // Plain walks may read about twice the text (and a few kilobytes more
    // for small texts) before a table is worth its memory.
    m->budget = m->len > (INT64_MAX - 4096) / 2 ? INT64_MAX : 2 * m->len + 4096;
    m->wide = m->len > INT32_MAX - 2;
    m->ws_from = m->ws_to = -1;
    m->hex_from = INT64_MAX; // nothing searched yet
    m->hex_gt = -1;
}

void skip_memo_free(skip_memo *m)
{
    // A record used after this answers with plain walks and allocates
    // nothing more.
    for (int w = 0; w < 3; w++) {
        mem_free(m->table[w]);
        m->table[w] = nullptr;
        m->state[w] = table_unavailable;
    }
}

int64_t skip_pdf_value_memo(skip_memo *m, int64_t pos)
{
    return value_end_by_first_byte(
        {m->text, m->len}, pos, [&](int64_t p) { return memo_ws_end(m, p); },
        [&](int w, int64_t q) { return memo_walk(m, w, q); }, [&](int64_t from) { return memo_hex_end(m, from); });
}

} // namespace quarlen
