// The tokens of PDF syntax as a reader cuts them: white space and comments,
// names, literal and hex strings, the four brackets, numbers and bare
// keywords. A question about which names a dictionary holds is asked of
// these tokens, so that bytes in a string or a comment are never taken for a
// name, and a name ends where a reader ends it (at white space or a
// delimiter), not where a byte search stops matching.
#include "lex/lex.h"

namespace quarlen {

namespace {

// White space and comments, one run.
int64_t space_end(span t, int64_t p)
{
    while (p < t.n) {
        unsigned char c = (unsigned char)t.p[p];
        if (c == '%')
            p = comment_end(t, p);
        else if (is_pdf_ws(c))
            p++;
        else
            break;
    }
    return p;
}

int64_t regular_end(span t, int64_t p)
{
    while (p < t.n && is_regular((unsigned char)t.p[p]))
        p++;
    return p;
}

} // namespace

token token_next(span t, int64_t pos)
{
    if (pos < 0)
        pos = 0;
    if (pos >= t.n)
        return {tok_end, t.n, t.n};
    const unsigned char c = (unsigned char)t.p[pos];
    if (c == '%' || is_pdf_ws(c))
        return {tok_space, pos, space_end(t, pos)};
    switch (c) {
    case '/':
        return {tok_name, pos, regular_end(t, pos + 1)};
    case '(': {
        // A string that never closes holds the rest of the text: a reader
        // finds no name in it either.
        int64_t e = literal_end(t, pos);
        return {tok_string, pos, e < 0 ? t.n : e};
    }
    case '<':
        if (pos + 1 < t.n && t.p[pos + 1] == '<')
            return {tok_dict_open, pos, pos + 2};
        for (int64_t q = pos + 1; q < t.n; q++)
            if (t.p[q] == '>')
                return {tok_hex, pos, q + 1};
        return {tok_hex, pos, t.n};
    case '>':
        if (pos + 1 < t.n && t.p[pos + 1] == '>')
            return {tok_dict_close, pos, pos + 2};
        return {tok_other, pos, pos + 1};
    case '[':
        return {tok_array_open, pos, pos + 1};
    case ']':
        return {tok_array_close, pos, pos + 1};
    case ')': case '{': case '}':
        return {tok_other, pos, pos + 1};
    default:
        break;
    }
    const int64_t e = regular_end(t, pos);
    const bool number = is_digit(c) || c == '+' || c == '-' || c == '.';
    return {number ? tok_number : tok_keyword, pos, e};
}

int64_t token_skip_space(span t, int64_t pos)
{
    token k = token_next(t, pos);
    return k.kind == tok_space ? k.to : k.from;
}

bool name_token_is(span t, const token &name, key k)
{
    if (name.kind != tok_name)
        return false;
    int64_t i = name.from + 1, j = 0;
    while (i < name.to) {
        int b = (unsigned char)t.p[i];
        int64_t next = i + 1;
        if (b == '#' && i + 2 < name.to) {
            int h = hex_value((unsigned char)t.p[i + 1]), l = hex_value((unsigned char)t.p[i + 2]);
            if (h >= 0 && l >= 0) {
                b = h * 16 + l;
                next = i + 3;
            }
        }
        if (j >= k.n || (unsigned char)k.p[j] != b)
            return false;
        j++;
        i = next;
    }
    return j == k.n;
}

uint32_t name_token_keys(span t, const token &name, const name_keys *k)
{
    if (name.kind != tok_name || name.to <= name.from + 1)
        return 0;
    const unsigned char first = (unsigned char)t.p[name.from + 1];
    // Only keys that begin with the name's first byte can match it, unless
    // that byte begins an escape.
    uint32_t maybe = first == '#' ? ~0u : k->first[first];
    uint32_t found = 0;
    for (int i = 0; i < k->count && maybe; i++) {
        if (!(maybe & (1u << i)))
            continue;
        if (name_token_is(t, name, {k->keys[i], (int64_t)k->key_len[i]}))
            found |= 1u << i;
    }
    return found;
}

uint32_t names_as_tokens(span t, const name_keys *k)
{
    // Every name token the walk finds, the byte search finds too, and that
    // search is much the faster: a text it finds nothing in is not walked.
    if (!names_in(k, t))
        return 0;
    uint32_t found = 0;
    for (int64_t p = 0; p < t.n;) {
        // Between tokens only a slash can begin a name: the bytes up to the
        // next one that is not in a string or a comment are passed over.
        const int64_t q = find_any4(t, p, '/', '(', '%', '<');
        if (q >= t.n)
            break;
        token tk = token_next(t, q);
        if (tk.kind == tok_name)
            found |= name_token_keys(t, tk, k);
        p = tk.to > q ? tk.to : q + 1;
    }
    return found;
}

} // namespace quarlen
