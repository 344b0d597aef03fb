// Switches the tests use to reach the lexer's reference forms; the pipeline
// leaves them as they are.
#ifndef QUARLEN_LEX_LEX_TESTING_H
#define QUARLEN_LEX_LEX_TESTING_H

#include <cstdint>

#include "lex/lex.h"

namespace quarlen {

// The file's keyword pass takes 32 offsets at a time where the processor
// can; tests clear this to check the 16-offset walk on the same machine.
extern bool census_wide;

// ---- the walks written plainly on tokens ------------------------------------
//
// What the fast walks (find_dict_close, skip_pdf_value and its memo, the
// loader's shared close walk) must answer, said the slow and obvious way:
// one token_next after another, nesting counted by the kind of each token.
// A string, a hex string or a comment is one token, so nothing inside it
// opens or closes anything. Each walk counts only its own brackets: an
// array's "<<" and ">>" are passed over like any other token, and so are a
// dictionary's "[" and "]".

// A token that runs to the end of t without its closing byte: a literal
// string or a hex string that never ends. Nothing after it is the walk's.
inline bool token_unended(span t, const token &k)
{
    if (k.kind == tok_string)
        return literal_end(t, k.from) < 0;
    if (k.kind == tok_hex)
        return t.p[k.to - 1] != '>' || k.to - 1 == k.from;
    return false;
}

// The token walk from p counting `open` up and `close` down: the token
// that brings the count back to 0, or {tok_end} when none does.
inline token token_balance(span t, int64_t p, token_kind open, token_kind close)
{
    int64_t depth = 0;
    for (;;) {
        const token k = token_next(t, p);
        if (k.kind == tok_end || token_unended(t, k))
            return {tok_end, t.n, t.n};
        if (k.kind == open)
            depth++;
        else if (k.kind == close && --depth == 0)
            return k;
        p = k.to;
    }
}

// find_dict_close: the ">>" that balances the "<<" at or after start. A
// ">>" met first drives the count below 0, as the fast walk's does.
inline int64_t token_dict_close(span t, int64_t start)
{
    if (start < 0)
        start = 0;
    if (start >= t.n)
        return -1;
    const token k = token_balance(t, start, tok_dict_open, tok_dict_close);
    return k.kind == tok_end ? -1 : k.from;
}

// skip_pdf_value for the values that nest or hide bytes: a literal string,
// a hex string, a dictionary, an array. The value starts after value white
// space (no FF, no comment: that is where skip_pdf_value looks for it); any
// other first byte gives -2, for the caller to judge by other means.
inline int64_t token_value_end(span t, int64_t pos)
{
    if (pos < 0)
        pos = 0;
    while (pos < t.n && is_value_ws((unsigned char)t.p[pos]))
        pos++;
    if (pos >= t.n)
        return -1;
    const token k = token_next(t, pos);
    switch (k.kind) {
    case tok_string:
    case tok_hex:
        return token_unended(t, k) ? -1 : k.to;
    case tok_dict_open: {
        const token c = token_balance(t, pos, tok_dict_open, tok_dict_close);
        return c.kind == tok_end ? -1 : c.to;
    }
    case tok_array_open: {
        const token c = token_balance(t, pos, tok_array_open, tok_array_close);
        return c.kind == tok_end ? -1 : c.to;
    }
    default:
        return -2;
    }
}

} // namespace quarlen

#endif
