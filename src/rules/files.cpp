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

// The references among the values of the dictionary text ef's own
// entries, after the n already in out.
int64_t value_refs(span ef, int64_t *out, int64_t n, int64_t capacity)
{
    view_entries(view_at(ef, 0), [&](const view_entry &e) {
        const int64_t num = view_ref_num(ef, e.value);
        if (num > 0 && n < capacity)
            out[n++] = num;
        return n < capacity;
    });
    return n;
}

} // namespace

int64_t ef_stream_refs(const doc *d, span t, int64_t *out, int64_t capacity)
{
    int64_t n = 0;
    int judged = 0;
    for (int64_t a = find_name(t, 0, pdf::EF); a >= 0 && judged < max_ef_judged && n < capacity;
         a = find_name(t, a + 1, pdf::EF)) {
        const dict_text ef(value_dict_text(d, t, value_at(t, a, pdf::EF)));
        if (!ef)
            continue;
        judged++;
        n = value_refs({ef.get(), (int64_t)strlen(ef.get())}, out, n, capacity);
    }
    return n;
}

} // namespace quarlen
