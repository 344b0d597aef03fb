// Dictionary walking for the chain's parser. Names are read here rather
// than with the lexer's value skipping, because a name may hold any byte
// but white space and delimiters, and #xx escapes: /Fl#61teDecode is
// /FlateDecode to a reader. Everything else is skipped with the lexer.
// Garbage where a key belongs is stepped over a value or a byte at a time,
// so the walk always moves on and ends at the dictionary's ">>" or the end
// of the text.
#include <cstring>

#include "filter/walk.h"
#include "lex/lex.h"

namespace quarlen {

namespace {

bool ends_token(const char *text, int64_t len, int64_t pos)
{
    return pos >= len || is_pdf_ws((unsigned char)text[pos]) || is_delimiter((unsigned char)text[pos]);
}

} // namespace

int64_t walk_space(const char *text, int64_t len, int64_t pos)
{
    while (pos < len) {
        unsigned char c = (unsigned char)text[pos];
        if (is_pdf_ws(c)) {
            pos++;
        } else if (c == '%') {
            while (pos < len && text[pos] != '\r' && text[pos] != '\n')
                pos++;
        } else {
            break;
        }
    }
    return pos;
}

int64_t walk_read_name(const char *text, int64_t len, int64_t pos, walk_name *name)
{
    name->len = 0;
    int64_t q = pos + 1;
    while (!ends_token(text, len, q)) {
        unsigned char c = (unsigned char)text[q];
        int hi = -1, lo = -1;
        if (c == '#' && q + 2 < len) {
            hi = hex_value((unsigned char)text[q + 1]);
            lo = hex_value((unsigned char)text[q + 2]);
        }
        // A '#' without two hex digits stands for itself.
        if (hi >= 0 && lo >= 0) {
            c = (unsigned char)(hi << 4 | lo);
            q += 3;
        } else {
            q++;
        }
        if (name->len >= 0 && name->len < WALK_NAME_MAX)
            name->bytes[name->len++] = (char)c;
        else
            name->len = -1;
    }
    return q;
}

bool walk_name_is(const walk_name *name, const char *s)
{
    size_t n = strlen(s);
    return name->len == (int)n && memcmp(name->bytes, s, n) == 0;
}

bool walk_keyword_at(const char *text, int64_t len, int64_t pos, const char *word)
{
    int64_t n = (int64_t)strlen(word);
    return pos + n <= len && memcmp(text + pos, word, (size_t)n) == 0 && ends_token(text, len, pos + n);
}

int64_t walk_value_end(const char *text, int64_t len, int64_t pos)
{
    pos = walk_space(text, len, pos);
    if (pos >= len)
        return -1;
    if (text[pos] == '/') {
        walk_name skipped;
        return walk_read_name(text, len, pos, &skipped);
    }
    int64_t end = skip_pdf_value(span{text, len}, pos);
    return end > pos ? end : -1;
}

int walk_int(const char *text, int64_t len, int64_t pos, int64_t *v)
{
    pos = walk_space(text, len, pos);
    int64_t end = walk_value_end(text, len, pos);
    if (end < 0)
        return 0;
    if (text[end - 1] == 'R' && end - pos > 1)
        return -1; // "n g R": the value lies elsewhere
    int64_t cursor = pos;
    int64_t value = read_int_adv(span{text, end}, &cursor);
    if (cursor != end)
        return 0; // a real number, a keyword, a string...
    *v = value;
    return 1;
}

bool walk_begin(dict_walk *w, const char *text, int64_t len, int64_t pos)
{
    pos = walk_space(text, len, pos);
    if (pos + 1 >= len || text[pos] != '<' || text[pos + 1] != '<')
        return false;
    *w = {text, len, pos + 2};
    return true;
}

bool walk_next(dict_walk *w, walk_name *key, int64_t *value)
{
    for (;;) {
        int64_t p = walk_space(w->text, w->len, w->pos);
        if (p >= w->len)
            return false;
        if (w->text[p] == '>' && p + 1 < w->len && w->text[p + 1] == '>') {
            w->pos = w->len; // done: nothing after the close belongs to it
            return false;
        }
        if (w->text[p] != '/') {
            int64_t end = walk_value_end(w->text, w->len, p);
            w->pos = end > p ? end : p + 1;
            continue;
        }
        int64_t v = walk_space(w->text, w->len, walk_read_name(w->text, w->len, p, key));
        int64_t end = walk_value_end(w->text, w->len, v);
        // A key without a value (the close follows) leaves the close to
        // the next call.
        w->pos = end > v ? end : v;
        *value = v;
        return true;
    }
}

} // namespace quarlen
