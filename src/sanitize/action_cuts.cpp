// Cutting the actions a click runs out of the texts that hold them: an
// outline item's /A, the /Next entries of an action, the elements of a
// /Next array, and a kept annotation's own actions. Each text is walked at
// the level of its own entries (rules.h judges an action by the entries of
// its level), the cuts are collected in order and the text is made again
// once without them.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

bool cut_add(cut_list *cuts, span t, int64_t from, int64_t to)
{
    int64_t floor = cuts->count ? cuts->items[cuts->count - 1].to : 0;
    if (from > floor && is_blank((unsigned char)t.p[from - 1]))
        from--;
    return cuts->push({from, to});
}

namespace {

// Whether the cuts stand in order and apart inside t, as the walks add
// them.
bool in_order(span t, const cut_list *cuts)
{
    int64_t floor = 0;
    for (const byte_cut &c : *cuts) {
        if (c.from < floor || c.to < c.from || c.to > t.n)
            return false;
        floor = c.to;
    }
    return true;
}

// The cuts sorted, those that overlap or touch made one: where a malformed
// text had a walk come back over bytes it had passed (a value that the
// entry walk and the value skip end at different places), every byte of
// every cut still goes, and no byte is copied twice. False without memory.
bool put_in_order(span t, const cut_list *cuts, cut_list *sorted)
{
    for (byte_cut c : *cuts) {
        c.from = std::max<int64_t>(0, std::min(c.from, t.n));
        c.to = std::max<int64_t>(0, std::min(c.to, t.n));
        if (c.to > c.from && !sorted->push(c))
            return false;
    }
    std::sort(sorted->items, sorted->items + sorted->count,
              [](const byte_cut &a, const byte_cut &b) { return a.from < b.from; });
    int64_t kept = 0;
    for (int64_t i = 0; i < sorted->count; i++) {
        const byte_cut c = sorted->items[i];
        if (kept > 0 && c.from <= sorted->items[kept - 1].to) {
            if (c.to > sorted->items[kept - 1].to)
                sorted->items[kept - 1].to = c.to;
        } else {
            sorted->items[kept++] = c;
        }
    }
    sorted->count = kept;
    return true;
}

} // namespace

char *text_without(span t, const cut_list *cuts)
{
    cut_list sorted{};
    if (!in_order(t, cuts)) {
        if (!put_in_order(t, cuts, &sorted)) {
            sorted.release();
            return nullptr; // counted: the run fails
        }
        cuts = &sorted;
    }
    char *out = (char *)mem_malloc((size_t)t.n + 1);
    if (!out) {
        sorted.release();
        return nullptr;
    }
    int64_t w = 0, from = 0;
    for (const byte_cut &c : *cuts) {
        assert(c.from >= from && c.to >= c.from && c.to <= t.n);
        if (c.to <= c.from)
            continue; // an empty cut has no byte to give the SPACE below
        memcpy(out + w, t.p + from, (size_t)(c.from - from));
        w += c.from - from;
        from = c.to;
        // The cut may not join what stood on either side of it; one byte of
        // the cut, at least, is there to make room for the SPACE.
        if (w > 0 && from < t.n && is_regular((unsigned char)out[w - 1]) && is_regular((unsigned char)t.p[from]))
            out[w++] = ' ';
    }
    memcpy(out + w, t.p + from, (size_t)(t.n - from));
    out[w + t.n - from] = '\0';
    sorted.release();
    return out;
}

char *without_own_actions(span t)
{
    cut_list cuts{};
    dict_entries walk;
    dict_entry e;
    if (dict_entries_begin(&walk, t, 0))
        while (dict_entries_next(&walk, &e))
            if (name_is(t, e.key, pdf::A) || name_is(t, e.key, pdf::AA))
                cut_add(&cuts, t, e.key, e.end);
    char *out = cuts.count ? text_without(t, &cuts) : nullptr;
    cuts.release();
    return out;
}

void walk_push(click_walk *w, int64_t n, walk_role role)
{
    unsigned char bit = role == AS_ITEM ? ITEM_SEEN : ACTION_SEEN;
    if (n < 1 || n > w->d->max_num || (w->marks[n] & bit))
        return;
    w->marks[n] |= bit;
    work_add(work_numbers_pushed, 1);
    w->todo.push(n * 2 + role); // a failed growth is counted: the run fails
}

namespace {

// Whether the object n as the value of /Next is a click action; an array
// object (a /Next of several actions written apart) goes whole when an
// element is one or nests actions of its own, since only dictionaries are
// edited. Its other elements are pushed as actions.
bool array_object_goes(click_walk *w, int64_t n)
{
    const obj_entry *e = objs_find(&w->d->objs, n);
    span body = e ? obj_body(w->d, e) : span{nullptr, 0};
    if (!body.p)
        return false;
    int64_t p = skip_ws(body, 0);
    if (p >= body.n || body.p[p] != '[')
        return false;
    for (p = skip_ws(body, p + 1); p < body.n && body.p[p] != ']'; p = skip_ws(body, p)) {
        int64_t end = value_end(body, p);
        if (end < 0)
            break;
        if (is_digit((unsigned char)body.p[p])) {
            int64_t c = p;
            int64_t m = parse_int_at(body, &c);
            if (click_action_obj(w->d, m, &w->uris))
                return true;
            walk_push(w, m, AS_ACTION);
        } else if (body.p[p] == '<' && p + 1 < body.n && body.p[p + 1] == '<') {
            if (click_action(w->d, body, p, &w->uris) || find_name(span_first(body, end), p, pdf::Next) >= 0)
                return true;
        }
        p = end;
    }
    return false;
}

// Whether a link to object n must go; worked out once per object.
bool link_goes(click_walk *w, int64_t n)
{
    if (n < 1 || n > w->d->max_num)
        return false;
    unsigned char &m = w->marks[n];
    if (!(m & LINK_KNOWN)) {
        m |= LINK_KNOWN;
        if (click_action_obj(w->d, n, &w->uris) || array_object_goes(w, n))
            m |= LINK_GOES;
    }
    return (m & LINK_GOES) != 0;
}

// The elements of the array at v that go are cut; the array stays. Past
// its "]", or -1 when it does not end.
int64_t array_cuts(click_walk *w, span t, int64_t v, int depth, cut_list *cuts)
{
    for (int64_t p = skip_ws(t, v + 1); p < t.n; p = skip_ws(t, p)) {
        if (t.p[p] == ']')
            return p + 1;
        int64_t end;
        bool goes = action_goes(w, t, p, depth + 1, cuts, &end);
        if (end < 0)
            end = value_end(t, p);
        if (end < 0)
            return -1;
        if (goes)
            cut_add(cuts, t, p, end);
        p = end;
    }
    return -1;
}

// The /Next entries of the dictionary at open that go are cut. With
// judged, the dictionary is an action whose own kind counts: when it is a
// click action it goes whole (the result), and the cuts made inside it are
// dropped again, since the caller cuts all of it. *end is past its ">>",
// or -1 when the walk did not reach it.
bool dict_cuts(click_walk *w, span t, int64_t open, int depth, bool judged, cut_list *cuts, int64_t *end)
{
    *end = -1;
    dict_entries walk;
    dict_entry e;
    if (!dict_entries_begin(&walk, t, open))
        return false;
    const int64_t mark = cuts->count;
    bool goes = false;
    while (dict_entries_key(&walk, &e)) {
        if (judged && !goes && click_entry(w->d, t, e, &w->uris))
            goes = true;
        if (goes || !name_is(t, e.key, pdf::Next))
            continue; // the walk steps over the value itself
        int64_t vend;
        bool next_goes = action_goes(w, t, e.value, depth + 1, cuts, &vend);
        dict_entries_past(&walk, vend);
        if (next_goes && walk.pos >= 0)
            cut_add(cuts, t, e.key, walk.pos);
    }
    *end = dict_entries_close_end(&walk);
    if (goes)
        cuts->count = mark;
    return goes;
}

} // namespace

bool action_goes(click_walk *w, span t, int64_t v, int depth, cut_list *cuts, int64_t *end)
{
    *end = -1;
    // Nested deeper than any producer writes: the value goes with what it
    // holds, rather than being followed without end.
    if (depth > max_inline_actions)
        return true;
    unsigned char c = (unsigned char)t.p[v];
    if (is_digit(c)) {
        int64_t cur = v;
        int64_t n = parse_int_at(t, &cur);
        if (link_goes(w, n))
            return true;
        walk_push(w, n, AS_ACTION);
        return false;
    }
    if (c == '<' && v + 1 < t.n && t.p[v + 1] == '<')
        return dict_cuts(w, t, v, depth, true, cuts, end);
    if (c == '[')
        *end = array_cuts(w, t, v, depth, cuts);
    return false;
}

void next_cuts(click_walk *w, span t, int64_t open, int depth, cut_list *cuts)
{
    int64_t end;
    dict_cuts(w, t, open, depth, false, cuts, &end);
}

} // namespace quarlen
