// The object view: a dictionary's own entries, an array's elements and the
// objects references name, read as a reader parses them. The walks are the
// lexer's (dict_entries and the value skip), so that the view and every
// edit made on entry spans agree on where an entry begins and ends; the
// view adds the value's kind, the decoded key and the guarded step from a
// reference to the object it names.
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"

namespace quarlen {

view_kind view_kind_at(span t, int64_t v)
{
    if (v < 0 || v >= t.n)
        return vk_none;
    // Told by the first bytes, as token_next tells a token's kind, so that
    // a string is not walked again here after the entry walk has ended it.
    const unsigned char c = (unsigned char)t.p[v];
    const bool pair = v + 1 < t.n && t.p[v + 1] == (char)c;
    switch (c) {
    case '<':
        return pair ? vk_dict : vk_string;
    case '>':
        return pair ? vk_none : vk_other;
    case '(':
        return vk_string;
    case '[':
        return vk_array;
    case ']':
        return vk_none;
    case '/':
        return vk_name;
    case ')': case '{': case '}':
        return vk_other;
    default:
        break;
    }
    if (!is_regular(c))
        return vk_none; // white space or a comment: no value starts here
    if (is_digit(c)) {
        // A reference is two unsigned integers and an R standing alone, as
        // the value skip reads one.
        const int64_t e = skip_pdf_value(t, v);
        return e > v && t.p[e - 1] == 'R' ? vk_ref : vk_number;
    }
    return c == '+' || c == '-' || c == '.' ? vk_number : vk_keyword;
}

obj_view view_at(span t, int64_t at)
{
    const int64_t v = token_skip_space(t, at < 0 ? 0 : at);
    return {t, v, view_kind_at(t, v)};
}

bool view_key_is(span t, const view_entry &e, key k) { return name_token_is(t, {tok_name, e.key, e.key_end}, k); }

int64_t view_key_decode(span t, const view_entry &e, char *buf, int64_t cap)
{
    int64_t n = 0;
    for (int64_t i = e.key + 1; i < e.key_end; n++) {
        int b = (unsigned char)t.p[i];
        int64_t next = i + 1;
        // As name_token_is decodes: "#" and two hex digits inside the name.
        if (b == '#' && i + 2 < e.key_end) {
            const int h = hex_value((unsigned char)t.p[i + 1]), l = hex_value((unsigned char)t.p[i + 2]);
            if (h >= 0 && l >= 0) {
                b = h * 16 + l;
                next = i + 3;
            }
        }
        if (n < cap)
            buf[n] = (char)b;
        i = next;
    }
    return n;
}

int64_t view_ref_num(span t, int64_t v)
{
    if (v < 0 || v >= t.n || !is_digit((unsigned char)t.p[v]))
        return -1;
    return parse_int_at(t, &v);
}

bool view_walk_begin(view_walk *w, const obj_view &v)
{
    w->started = v.kind == vk_dict && dict_entries_begin(&w->w, v.t, v.at);
    return w->started;
}

bool view_walk_next(view_walk *w, view_entry *e)
{
    dict_entry d;
    if (!w->started || !dict_entries_next(&w->w, &d))
        return false;
    const span t = w->w.t;
    e->key = d.key;
    e->key_end = token_next(t, d.key).to;
    e->value = d.value;
    e->end = d.end;
    e->kind = view_kind_at(t, d.value);
    return true;
}

dict_found dict_get(const obj_view &v, key k)
{
    dict_found r;
    r.last = {{-1, -1, -1}, -1, vk_none};
    r.first = -1;
    r.count = 0;
    r.closed = dict_each(v, k, [&](const view_entry &e) {
        if (r.first < 0)
            r.first = e.key;
        r.last = e;
        r.count++;
        return true;
    });
    return r;
}

bool array_walk_begin(array_walk *w, const obj_view &v)
{
    w->t = v.t;
    w->closed = false;
    w->pos = v.kind == vk_array ? v.at + 1 : -1;
    return w->pos >= 0;
}

bool array_walk_next(array_walk *w, obj_view *element)
{
    const span t = w->t;
    while (w->pos >= 0) {
        const int64_t from = w->pos;
        const int64_t p = token_skip_space(t, from);
        work_add(work_bytes_stepped, (uint64_t)(p - from));
        const view_kind kind = view_kind_at(t, p);
        if (p >= t.n) {
            w->pos = -1;
            return false;
        }
        if (t.p[p] == ']') {
            w->pos = -1;
            w->closed = true;
            return false;
        }
        const int64_t e = value_end(t, p);
        if (e < 0) {
            // A string, array or dictionary that never ends holds the rest
            // of the text; a byte that begins no value (a lone ">", ")")
            // is passed over as a reader passes it.
            if (kind == vk_dict || kind == vk_array || kind == vk_string) {
                w->pos = -1;
                return false;
            }
            w->pos = p + 1;
            continue;
        }
        w->pos = e;
        *element = {t, p, kind};
        return true;
    }
    return false;
}

view_obj::view_obj(const doc *d, int64_t n, view_path *p) : v{{nullptr, 0}, 0, vk_none}, r{}, path(p), held(false)
{
    if (path) {
        if (path->depth >= max_view_depth)
            return;
        for (int i = 0; i < path->depth; i++)
            if (path->open[i] == n)
                return; // a loop: the object is open already
    }
    const obj_entry *e = n > 0 ? objs_find(&d->objs, n) : nullptr;
    if (!e || !dict_text_lend(d, e, &r))
        return;
    held = true;
    if (path)
        path->open[path->depth++] = n;
    v = view_at(ref_span(r), 0);
}

view_obj::~view_obj()
{
    if (!held)
        return;
    if (path)
        path->depth--;
    dict_text_return(&r);
}

} // namespace quarlen
