// When an object or an action value carries JavaScript.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

int obj_has_js(const doc *d, const obj_entry *entry)
{
    char *text = get_obj_dict_text(d, entry);
    if (!text)
        return 0;
    int64_t len = (int64_t)strlen(text);
    int found = find_name(text, len, 0, len, key::JavaScript) >= 0 ||
                find_name(text, len, 0, len, key::JS) >= 0;
    mem_free(text);
    return found;
}

int64_t value_at(const char *t, int64_t len, int64_t a, int64_t key_len)
{
    int64_t v = skip_ws(t, a + 1 + key_len, len);
    return v < len ? v : -1;
}

char *value_dict_text(const doc *d, const char *t, int64_t len, int64_t v)
{
    if (v < 0 || v >= len)
        return nullptr;
    if (is_digit((unsigned char)t[v])) {
        int64_t c = v;
        return get_obj_dict_text(d, objs_find(&d->objs, parse_int_at(t, len, &c)));
    }
    if (v + 1 < len && t[v] == '<' && t[v + 1] == '<')
        return dict_text_at(t, len, v);
    return nullptr;
}

int open_action_js(const doc *d, const char *t, int64_t len, int64_t v)
{
    if (v < 0 || v >= len)
        return 0;
    if (is_digit((unsigned char)t[v])) {
        int64_t c = v;
        int64_t n = parse_int_at(t, len, &c);
        const obj_entry *e = n > 0 ? objs_find(&d->objs, n) : nullptr;
        return e ? obj_has_js(d, e) : 0;
    }
    // An inline action: the probe runs from the action to the end of the
    // whole text, not just of the value.
    if (t[v] == '<')
        return probe_js(t + v, len - v);
    return 0;
}

int aa_dict_js(const char *aa, int64_t len) { return probe_js(aa, len); }

namespace {

// An /AA value: the dictionary it refers to, probed as the scan probes it
// (a name search would miss JavaScript the probe finds, say in a string,
// and the scan of the output would report it), or an inline one with all
// that follows it.
int aa_value_js(const doc *d, const char *t, int64_t len, int64_t v)
{
    if (is_digit((unsigned char)t[v])) {
        char *aa = value_dict_text(d, t, len, v);
        int found = aa ? aa_dict_js(aa, (int64_t)strlen(aa)) : 0;
        mem_free(aa);
        return found;
    }
    return t[v] == '<' ? probe_js(t + v, len - v) : 0;
}

} // namespace

int value_holds_js(const doc *d, const char *text, const char *name)
{
    int64_t len = (int64_t)strlen(text);
    int64_t at = find_name(text, len, 0, len, name);
    if (at < 0)
        return 0;
    int64_t v = value_at(text, len, at, (int64_t)strlen(name));
    if (v < 0)
        return 0;
    if (strcmp(name, key::AA) == 0)
        return aa_value_js(d, text, len, v);
    return open_action_js(d, text, len, v);
}

} // namespace quarlen
