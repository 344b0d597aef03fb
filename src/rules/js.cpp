// When an object or an action value carries JavaScript.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

const name_keys *js_name_keys()
{
    static const char *const keys[] = {pdf::JavaScript.p, pdf::JS.p};
    static const name_keys k = name_keys_of(keys, 2);
    return &k;
}

bool names_js(span t) { return names_as_tokens(t, js_name_keys()) != 0; }

bool names_js_noting_aa(span t, bool *aa)
{
    static const char *const keys[] = {pdf::JavaScript.p, pdf::JS.p, pdf::AA.p};
    static const name_keys k = name_keys_of(keys, 3);
    const uint32_t found = names_as_tokens(t, &k);
    *aa = (found & 4) != 0;
    return (found & 3) != 0;
}

int64_t value_at(span t, int64_t a, key k)
{
    int64_t v = skip_ws(t, past_name(a, k));
    return v < t.n ? v : -1;
}

char *value_dict_text(const doc *d, span t, int64_t v)
{
    if (v < 0 || v >= t.n)
        return nullptr;
    if (is_digit((unsigned char)t.p[v])) {
        int64_t c = v;
        return get_obj_dict_text(d, objs_find(&d->objs, parse_int_at(t, &c)));
    }
    if (v + 1 < t.n && t.p[v] == '<' && t.p[v + 1] == '<')
        return dict_text_at(t, v);
    return nullptr;
}

} // namespace quarlen
