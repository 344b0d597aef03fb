// What the scan counts in a dictionary text, asked once for both sides: the
// scan counts it, a sanitize takes entries out until nothing is left to
// count.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

int64_t own_key(span t, key k)
{
    const dict_found f = dict_get(view_at(t, 0), k);
    // One that does not read to its close: the byte search's first, so
    // that what a reader could still find there is counted.
    if (f.closed || f.found())
        return f.last.key;
    return find_name(t, 0, k);
}

span through_value(span t, int64_t a, key k)
{
    const int64_t v = value_at(t, a, k);
    const int64_t e = v >= 0 ? value_end(t, v) : -1;
    return e > 0 ? span_first(t, e) : t;
}

int64_t tree_value(span t)
{
    int64_t e = own_key(t, pdf::EmbeddedFiles);
    int64_t v = e >= 0 ? value_at(t, e, pdf::EmbeddedFiles) : -1;
    if (v >= 0 && (is_digit((unsigned char)t.p[v]) || (v + 1 < t.n && t.p[v] == '<' && t.p[v + 1] == '<')))
        return v;
    return -1;
}

bool names_tree_counted(const doc *d, span t)
{
    int64_t a = own_key(t, pdf::Names);
    if (a < 0)
        return false;
    // A referenced name dictionary is an object of its own, edited on its
    // own; an inline one is part of t.
    int64_t v = value_at(t, a, pdf::Names);
    if (v < 0 || t.p[v] != '<')
        return false;
    const dict_text nd(value_dict_text(d, t, v));
    return nd && tree_value({nd.get(), (int64_t)strlen(nd.get())}) >= 0;
}

bool af_counted(const doc *d, span t)
{
    int64_t f = own_key(t, pdf::AF);
    if (f < 0)
        return false;
    int64_t refs[max_af_refs];
    int64_t n = collect_ref_list(d, through_value(t, f, pdf::AF), f, pdf::AF, refs, max_af_refs);
    // Any number counts, not only those up to max_num: the writer rewrites
    // a stream's /Length, and an array that never closes inside its
    // dictionary reads that number too, which may name an object in the
    // copy where the input's did not.
    for (int64_t i = 0; i < n; i++)
        if (refs[i] > 0)
            return true;
    return false;
}

} // namespace quarlen
