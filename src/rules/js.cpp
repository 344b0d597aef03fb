// When an object or an action value carries JavaScript: what a reader runs,
// not every name that spells it.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

namespace {

inline constexpr key Rendition = "Rendition";

// Nesting the walk follows; a text nested deeper is judged by its names
// alone. Readers give up on such nesting long before this, and a fixed
// stack keeps the walk free of allocation.
const int max_js_depth = 256;

// Where the walk stands: the text's top (a run of values), an array, or a
// dictionary with what its own entries said so far.
struct js_level {
    bool dict;
    bool after_key;   // a key was read; its value comes next
    uint32_t key;     // that key, as bits of level_keys (0: another)
    bool typed_js;    // some /S names the JavaScript type
    bool rendition;   // some /S names the Rendition type
    bool type_unread; // some /S has a value that is no name (a reference, a string)
    bool script;      // a /JS entry stands at this level
};

const uint32_t key_type = 1, key_script = 2;

const name_keys *level_keys()
{
    static const char *const keys[] = {pdf::S.p, pdf::JS.p};
    static const name_keys k = name_keys_of(keys, 2);
    return &k;
}

const name_keys *type_keys()
{
    static const char *const keys[] = {pdf::JavaScript.p, Rendition.p};
    static const name_keys k = name_keys_of(keys, 2);
    return &k;
}

// A dictionary a reader runs a script of: an action of the JavaScript type
// (with or without its /JS), a rendition action's /JS. Of a repeated /S any
// one counts, and a /JS beside a type that cannot be read as a name (an
// indirect one, say) counts too: a reader may resolve it to either.
bool runs_js(const js_level &l) { return l.typed_js || (l.script && (l.rendition || l.type_unread)); }

enum js_walk { walk_none, walk_js, walk_unjudged };

// Every dictionary of t, at any depth, judged when it closes. A text whose
// brackets do not pair up, that ends inside a value or nests deeper than
// the stack is unjudged: a reader may pair its tokens otherwise.
js_walk walk_actions(span t)
{
    js_level stack[max_js_depth];
    int depth = 0;
    stack[0] = js_level{};
    for (int64_t p = 0; p < t.n;) {
        const token tk = token_next(t, p);
        p = tk.to;
        if (tk.kind == tok_space)
            continue;
        js_level &l = stack[depth];
        if (tk.kind == tok_dict_close || tk.kind == tok_array_close) {
            if (depth == 0 || l.dict != (tk.kind == tok_dict_close))
                return walk_unjudged;
            if (runs_js(l))
                return walk_js;
            depth--;
            stack[depth].after_key = false; // the closed value was its value
            continue;
        }
        const bool opens = tk.kind == tok_dict_open || tk.kind == tok_array_open;
        if (l.dict && !l.after_key) {
            // A token where a key belongs is passed over as the entries'
            // walk passes it, but a dictionary or an array there is still
            // read for the actions it may hold.
            if (tk.kind == tok_name) {
                l.key = name_token_keys(t, tk, level_keys());
                l.after_key = true;
                if (l.key & key_script)
                    l.script = true;
                continue;
            }
            if (!opens)
                continue;
        } else if (l.dict) {
            if (l.key & key_type) {
                const uint32_t type = tk.kind == tok_name ? name_token_keys(t, tk, type_keys()) : 0;
                l.typed_js |= (type & 1) != 0;
                l.rendition |= (type & 2) != 0;
                l.type_unread |= tk.kind != tok_name;
            }
            l.after_key = opens; // a nested value ends when it closes
        }
        if (opens) {
            if (depth + 1 >= max_js_depth)
                return walk_unjudged;
            stack[++depth] = js_level{};
            stack[depth].dict = tk.kind == tok_dict_open;
        }
    }
    return depth == 0 ? walk_none : walk_unjudged;
}

} // namespace

const name_keys *js_name_keys()
{
    static const char *const keys[] = {pdf::JavaScript.p, pdf::JS.p};
    static const name_keys k = name_keys_of(keys, 2);
    return &k;
}

// Only a text that names /JS or /JavaScript as a token is walked: most
// texts name neither. An unjudged walk keeps to those names, erring
// towards a report.
bool names_js(span t) { return names_as_tokens(t, js_name_keys()) != 0 && walk_actions(t) != walk_none; }

bool names_js_noting_aa(span t, bool *aa)
{
    static const char *const keys[] = {pdf::JavaScript.p, pdf::JS.p, pdf::AA.p};
    static const name_keys k = name_keys_of(keys, 3);
    const uint32_t found = names_as_tokens(t, &k);
    *aa = (found & 4) != 0;
    return (found & 3) != 0 && walk_actions(t) != walk_none;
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
