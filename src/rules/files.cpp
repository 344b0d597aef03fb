// What makes a file specification's embedded files: the streams its /EF
// dictionary names, whatever their own /Type.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

namespace {

// Occurrences of /EF read per text: each may copy a referenced dictionary,
// and a text repeating one reference a million times must not copy it each
// time.
const int max_ef_judged = 16;

// The references among the values of the dictionary text ef.
int64_t value_refs(span ef, int64_t *out, int64_t n, int64_t capacity)
{
    int64_t i = skip_ws(ef, 2); // past "<<"
    while (n < capacity && i < ef.n && ef.p[i] == '/') {
        int64_t k = skip_pdf_value(ef, i); // past the key
        if (k <= i)
            break;
        int64_t v = skip_ws(ef, k);
        if (v >= ef.n)
            break;
        if (is_digit((unsigned char)ef.p[v])) {
            int64_t c = v;
            int64_t num = parse_int_at(ef, &c);
            if (num > 0)
                out[n++] = num;
        }
        int64_t e = skip_pdf_value(ef, v);
        if (e <= v)
            break;
        i = skip_ws(ef, e);
    }
    return n;
}

} // namespace

int64_t ef_stream_refs(const doc *d, span t, int64_t *out, int64_t capacity)
{
    int64_t n = 0;
    int judged = 0;
    for (int64_t a = find_name(t, 0, pdf::EF); a >= 0 && judged < max_ef_judged && n < capacity;
         a = find_name(t, a + 1, pdf::EF)) {
        char *ef = value_dict_text(d, t, value_at(t, a, pdf::EF));
        if (!ef)
            continue;
        judged++;
        n = value_refs({ef, (int64_t)strlen(ef)}, out, n, capacity);
        mem_free(ef);
    }
    return n;
}

} // namespace quarlen
