// The entries at a dictionary's own level, paired as a reader pairs them.
// A name search finds a key at any depth, in a nested dictionary or as a
// value; an edit that must change what a reader takes from the dictionary
// itself (an action's type, the action that follows it) needs the entries
// of that level only.
#include "lex/lex.h"

namespace quarlen {

namespace {

// White space or a delimiter ends a name; every other byte, a "#" of an
// escape included, belongs to it.
bool ends_name(unsigned char c)
{
    if (is_pdf_ws(c))
        return true;
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}

int64_t name_end(span t, int64_t slash)
{
    int64_t q = slash + 1;
    while (q < t.n && !ends_name((unsigned char)t.p[q]))
        q++;
    return q;
}

bool close_at(span t, int64_t p) { return p + 1 < t.n && t.p[p] == '>' && t.p[p + 1] == '>'; }

} // namespace

int64_t value_end(span t, int64_t v)
{
    if (v < 0 || v >= t.n)
        return -1;
    if (t.p[v] == '/')
        return name_end(t, v);
    int64_t e = skip_pdf_value(t, v);
    return e > v ? e : -1;
}

bool dict_entries_begin(dict_entries *w, span t, int64_t open)
{
    w->t = t;
    w->pos = -1;
    if (open < 0 || open + 1 >= t.n || t.p[open] != '<' || t.p[open + 1] != '<')
        return false;
    w->pos = open + 2;
    return true;
}

bool dict_entries_next(dict_entries *w, dict_entry *e)
{
    const span t = w->t;
    while (w->pos >= 0) {
        int64_t p = skip_ws(t, w->pos);
        if (p >= t.n || close_at(t, p)) {
            w->pos = p < t.n ? p : -1;
            return false;
        }
        if (t.p[p] != '/') {
            // No name where a key must stand: a reader passes the token
            // over and looks for the next key; a byte that begins no
            // value goes alone.
            int64_t skip = value_end(t, p);
            w->pos = skip > p ? skip : p + 1;
            continue;
        }
        int64_t v = skip_ws(t, name_end(t, p));
        if (v >= t.n || close_at(t, v)) {
            w->pos = v < t.n ? v : -1; // a key without a value ends the walk
            return false;
        }
        int64_t end = value_end(t, v);
        if (end < 0) {
            w->pos = -1; // the value never ends: nothing after it is read
            return false;
        }
        e->key = p;
        e->value = v;
        e->end = end;
        w->pos = end;
        return true;
    }
    return false;
}

} // namespace quarlen
