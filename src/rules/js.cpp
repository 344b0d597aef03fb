// When an object or an action value carries JavaScript.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

namespace {

// The bytes of the inline value at v: up to its end, or, where it never
// ends, the rest of the text (a reader may take any of that for it).
span inline_value(span t, int64_t v)
{
    const int64_t e = value_end(t, v);
    return {t.p + v, (e > v ? e : t.n) - v};
}

} // namespace

const name_keys *js_name_keys()
{
    static const char *const keys[] = {pdf::JavaScript.p, pdf::JS.p};
    static const name_keys k = name_keys_of(keys, 2);
    return &k;
}

bool names_js(span t) { return names_as_tokens(t, js_name_keys()) != 0; }

int obj_has_js(const doc *d, const obj_entry *entry)
{
    char *text = get_obj_dict_text(d, entry);
    if (!text)
        return 0;
    int found = names_js({text, (int64_t)strlen(text)});
    mem_free(text);
    return found;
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

int open_action_js(const doc *d, span t, int64_t v)
{
    if (v < 0 || v >= t.n)
        return 0;
    if (is_digit((unsigned char)t.p[v])) {
        int64_t c = v;
        int64_t n = parse_int_at(t, &c);
        const obj_entry *e = n > 0 ? objs_find(&d->objs, n) : nullptr;
        return e ? obj_has_js(d, e) : 0;
    }
    if (t.p[v] == '<')
        return names_js(inline_value(t, v));
    return 0;
}

int aa_dict_js(span aa) { return names_js(aa); }

namespace {

// An /AA value: the dictionary it refers to, or an inline one, judged as
// the scan judges it.
int aa_value_js(const doc *d, span t, int64_t v)
{
    if (is_digit((unsigned char)t.p[v])) {
        char *aa = value_dict_text(d, t, v);
        int found = aa ? aa_dict_js({aa, (int64_t)strlen(aa)}) : 0;
        mem_free(aa);
        return found;
    }
    return t.p[v] == '<' ? names_js(inline_value(t, v)) : 0;
}

} // namespace

int64_t js_value_key(const doc *d, span t, key k)
{
    const bool aa = k.n == pdf::AA.n && memcmp(k.p, pdf::AA.p, (size_t)k.n) == 0;
    // A repeated key: the scan judges every /OpenAction and the first
    // max_aa_judged /AA values, so each of them is judged here too.
    int judged = 0;
    for (int64_t at = find_name(t, 0, k); at >= 0; at = find_name(t, at + 1, k)) {
        int64_t v = value_at(t, at, k);
        if (v < 0)
            continue;
        if (aa && judged++ == max_aa_judged)
            break;
        if (aa ? aa_value_js(d, t, v) : open_action_js(d, t, v))
            return at;
    }
    return -1;
}

int value_holds_js(const doc *d, const char *text, key k)
{
    return js_value_key(d, {text, (int64_t)strlen(text)}, k) >= 0;
}

} // namespace quarlen
