// A byte search for names, confirmed by the tokens: see rules.h.
#include "base/work.h"
#include "lex/lex.h"
#include "rules/rules.h"

namespace quarlen {

void exact_names_init(exact_names *x, const doc *d, const char *const *keys, int count)
{
    x->keys = name_keys_of(keys, count);
    x->budget = d->size * 2 + (1 << 20);
}

namespace {

// Of found, the bits t's tokens hold (the caller charged t to the budget).
uint32_t exact_text_names(const exact_names *x, span t, uint32_t found)
{
    work_add(work_bytes_stepped, (uint64_t)t.n);
    return sweep_names_as_read(t, &x->keys, found);
}

} // namespace

uint32_t sweep_names_as_read(span t, const name_keys *k, uint32_t asked)
{
    uint32_t exact = asked ? asked & names_as_tokens(t, k) : 0;
    // A /JS or /JavaScript name is JavaScript only where a reader runs it:
    // the sweeps and the cut made as a text is stored ask the one
    // predicate, so the scan reports what every mode removes.
    if ((exact & SWEEP_JS) && !names_js(t))
        exact &= ~SWEEP_JS;
    return exact;
}

uint32_t exact_obj_names(exact_names *x, const doc *d, const obj_entry *e, uint32_t found)
{
    if (!found)
        return 0;
    const span t = obj_dict(d, e);
    if (!t.p || t.n > x->budget)
        return found;
    x->budget -= t.n;
    return exact_text_names(x, t, found);
}

span obj_array(const doc *d, const obj_entry *e)
{
    const span none = {nullptr, 0};
    if (!e || (e->has_stream && !e->in_objstm))
        return none;
    const span body = obj_body(d, e);
    if (!body.p)
        return none;
    // Only white space and comments are stepped over: a token read whole
    // here would be a long string read once per member that shares it.
    const int64_t a = skip_ws(body, 0);
    if (a >= body.n || body.p[a] != '[')
        return none;
    return {body.p + a, body.n - a};
}

uint32_t exact_array_names(exact_names *x, span t, uint32_t asked)
{
    // The whole body is charged before the array's close is looked for:
    // bodies that never close run on over the objects after them.
    if (!asked || !t.p || t.n > x->budget)
        return 0;
    x->budget -= t.n;
    const int64_t close = skip_pdf_value(t, 0);
    if (close < 0)
        return 0;
    // Only the dictionaries among its elements, at any depth of arrays:
    // a bare name in a list is no dictionary a reader takes for the kind.
    uint32_t found = 0;
    for (int64_t p = 1; p < close;) {
        const token tk = token_next(t, p);
        if (tk.kind == tok_end)
            break;
        p = tk.to;
        if (tk.kind != tok_dict_open)
            continue;
        const int64_t end = skip_pdf_value(t, tk.from);
        if (end < 0 || end > close)
            break;
        found |= exact_text_names(x, {t.p + tk.from, end - tk.from}, asked);
        p = end;
    }
    return found;
}

} // namespace quarlen
