// The entries at a dictionary's own level, paired as a reader pairs them.
// A name search finds a key at any depth, in a nested dictionary or as a
// value; an edit that must change what a reader takes from the dictionary
// itself (an action's type, the action that follows it) needs the entries
// of that level only.
#include "base/work.h"
#include "lex/lex.h"

namespace quarlen {

namespace {

// A name runs to white space or a delimiter, an escape's "#" included.
int64_t name_end(span t, int64_t slash) { return token_next(t, slash).to; }

// A string, hex string, dictionary or array begins here: a value that may
// fail to end inside the text.
bool opens_value(unsigned char c) { return c == '(' || c == '<' || c == '['; }

bool close_at(span t, int64_t p) { return p + 1 < t.n && t.p[p] == '>' && t.p[p + 1] == '>'; }

// The walk ends; pos is where it stopped (the ">>", or -1 when the text
// gave out first).
bool walk_ends(dict_entries *w, int64_t pos)
{
    w->pos = pos;
    w->value = -1;
    return false;
}

} // namespace

int64_t value_end(span t, int64_t v)
{
    if (v < 0 || v >= t.n)
        return -1;
    int64_t e = skip_pdf_value(t, v);
    // A string, array or dictionary whose skip fails has been read to the
    // end of the text: it is charged so, and a caller that tried again one
    // byte further would show. Any other value fails at its first byte.
    const unsigned char c = (unsigned char)t.p[v];
    const bool opens = c == '(' || c == '<' || c == '[';
    work_add(work_bytes_stepped, (uint64_t)((e > v ? e : opens ? t.n : v + 1) - v));
    return e > v ? e : -1;
}

bool dict_entries_begin(dict_entries *w, span t, int64_t open)
{
    w->t = t;
    w->value = -1;
    if (open < 0 || open + 1 >= t.n || t.p[open] != '<' || t.p[open + 1] != '<')
        return walk_ends(w, -1);
    w->pos = open + 2;
    return true;
}

bool dict_entries_key(dict_entries *w, dict_entry *e)
{
    const span t = w->t;
    if (w->value >= 0)
        dict_entries_past(w, -1);
    while (w->pos >= 0) {
        int64_t from = w->pos;
        int64_t p = skip_ws(t, from);
        work_add(work_bytes_stepped, (uint64_t)(p - from));
        if (p >= t.n || close_at(t, p))
            return walk_ends(w, p < t.n ? p : -1);
        if (t.p[p] != '/') {
            // No name where a key must stand: a reader passes the token
            // over and looks for the next key; a byte that begins no
            // value goes alone.
            int64_t skip = value_end(t, p);
            // A string, array or dictionary there that never ends holds
            // the rest of the text: nothing after it is a key, and reading
            // on one byte further would walk that rest again per byte.
            if (skip < 0 && opens_value((unsigned char)t.p[p]))
                return walk_ends(w, -1);
            w->pos = skip > p ? skip : p + 1;
            continue;
        }
        int64_t after = name_end(t, p);
        int64_t v = skip_ws(t, after);
        work_add(work_bytes_stepped, (uint64_t)(v - p));
        if (v >= t.n || close_at(t, v))
            return walk_ends(w, v < t.n ? v : -1); // a key without a value
        e->key = p;
        e->value = v;
        e->end = -1;
        w->value = v;
        return true;
    }
    return false;
}

void dict_entries_past(dict_entries *w, int64_t end)
{
    if (w->value < 0)
        return;
    if (end <= w->value)
        end = value_end(w->t, w->value);
    // A value that never ends: nothing after it can be read.
    w->pos = end;
    w->value = -1;
}

bool dict_entries_next(dict_entries *w, dict_entry *e)
{
    if (!dict_entries_key(w, e))
        return false;
    dict_entries_past(w, -1);
    if (w->pos < 0)
        return false;
    e->end = w->pos;
    return true;
}

} // namespace quarlen
