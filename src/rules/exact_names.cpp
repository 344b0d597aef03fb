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

uint32_t exact_obj_names(exact_names *x, const doc *d, const obj_entry *e, uint32_t found)
{
    if (!found)
        return 0;
    const span t = obj_dict(d, e);
    if (!t.p || t.n > x->budget)
        return found;
    x->budget -= t.n;
    work_add(work_bytes_stepped, (uint64_t)t.n);
    uint32_t exact = found & names_as_tokens(t, &x->keys);
    // A /JS or /JavaScript name is JavaScript only where a reader runs it:
    // both sweeps ask the one predicate, so the scan reports what every
    // mode removes.
    if ((exact & SWEEP_JS) && !names_js(t))
        exact &= ~SWEEP_JS;
    return exact;
}

} // namespace quarlen
