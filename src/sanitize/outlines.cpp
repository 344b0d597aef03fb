// The outline under full: every item reached from the catalog's /Outlines
// through /First, /Next, /Last and /Prev, in an object of its own or
// written inline in another, keeps its place, and loses an /A that a click
// would run; the actions it keeps are followed through their /Next chains,
// object by object, and lose what leads to such an action.
// A walk with an explicit list of what is still to be read and a mark per
// object number and role: each object is read at most twice, so a loop of
// references ends and the cost is linear in the objects.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// The text object n is written with so far: what an earlier step stored
// (the catalog edit, a page's or an annotation's), else the input's.
bool current_text(const click_walk *w, int64_t n, dict_text_ref *r)
{
    if (w->dec->text_of(n)) {
        r->text = w->dec->text_of(n);
        r->len = (int64_t)strlen(w->dec->text_of(n));
        r->copy = nullptr;
        return true;
    }
    return dict_text_lend(w->d, objs_find(&w->d->objs, n), r);
}

// Stores object n's text without the cuts, when there are any.
void finish(click_walk *w, int64_t n, dict_text_ref *r, cut_list *cuts)
{
    char *edited = cuts->count ? text_without(ref_span(*r), cuts) : nullptr;
    dict_text_return(r);
    cuts->release();
    if (edited)
        w->dec->store(n, edited);
}

bool item_link(span t, int64_t key)
{
    return name_is(t, key, pdf::First) || name_is(t, key, pdf::Next) || name_is(t, key, pdf::Last) ||
           name_is(t, key, pdf::Prev);
}

// The item (or root) whose "<<" is at open in t, and every item written
// inline in it through its links, in text order: each one's /A is judged,
// and the items in objects it links to are pushed. An inline item can hold
// the next one inside it without end, so the levels are kept on a stack of
// their own rather than the call stack; each byte is read once, as the
// walk of a level hands back where the level inside it ended.
void item_cuts(click_walk *w, span t, int64_t open, cut_list *cuts)
{
    growable<dict_entries, int64_t, 8> levels{};
    dict_entries top;
    if (dict_entries_begin(&top, t, open))
        levels.push(top); // a failed growth is counted: the run fails
    while (levels.count > 0) {
        dict_entries *walk = &levels.items[levels.count - 1];
        dict_entry e;
        if (!dict_entries_key(walk, &e)) {
            const int64_t end = dict_entries_close_end(walk);
            if (--levels.count > 0)
                dict_entries_past(&levels.items[levels.count - 1], end);
            continue;
        }
        if (item_link(t, e.key)) {
            const unsigned char c = (unsigned char)t.p[e.value];
            if (is_digit(c)) {
                int64_t at = e.value;
                walk_push(w, parse_int_at(t, &at), AS_ITEM);
            } else if (c == '<' && dict_entries_begin(&top, t, e.value)) {
                levels.push(top); // without room the walk steps over it
            }
            continue;
        }
        if (!name_is(t, e.key, pdf::A))
            continue;
        int64_t end;
        bool goes = action_goes(w, t, e.value, 1, cuts, &end);
        dict_entries_past(walk, end);
        if (goes && walk->pos >= 0)
            cut_add(cuts, t, e.key, walk->pos);
    }
    levels.release();
}

void edit_item(click_walk *w, int64_t n)
{
    dict_text_ref r;
    if (!current_text(w, n, &r))
        return;
    cut_list cuts{};
    item_cuts(w, ref_span(r), 0, &cuts);
    finish(w, n, &r, &cuts);
}

void edit_action(click_walk *w, int64_t n)
{
    dict_text_ref r;
    if (!current_text(w, n, &r))
        return;
    cut_list cuts{};
    next_cuts(w, ref_span(r), 0, 0, &cuts);
    finish(w, n, &r, &cuts);
}

// The outline roots the catalog names: a referenced one is read as an item
// (a root has no action, but nothing is lost by looking), an inline one,
// with the items inline in it, in the catalog's own text.
void root_cuts(click_walk *w, span k, cut_list *cuts)
{
    dict_entries walk;
    dict_entry e;
    if (!dict_entries_begin(&walk, k, 0))
        return;
    while (dict_entries_key(&walk, &e)) {
        if (!name_is(k, e.key, pdf::Outlines))
            continue;
        const unsigned char c = (unsigned char)k.p[e.value];
        if (is_digit(c)) {
            int64_t at = e.value;
            walk_push(w, parse_int_at(k, &at), AS_ITEM);
        } else if (c == '<') {
            item_cuts(w, k, e.value, cuts);
        }
    }
}

} // namespace

void edit_outlines(const doc *d, int mode, decisions *dec)
{
    if (!removes_click_actions(mode) || d->root < 1 || d->root > d->max_num)
        return;
    click_walk w{d, dec, nullptr, {}, {}};
    dict_text_ref k;
    if (!current_text(&w, d->root, &k))
        return;
    // Most files have no outline: nothing is allocated for them.
    if (find_name(ref_span(k), 0, pdf::Outlines) < 0) {
        dict_text_return(&k);
        return;
    }
    w.marks = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    cut_list cuts{};
    if (w.marks)
        root_cuts(&w, ref_span(k), &cuts);
    finish(&w, d->root, &k, &cuts);
    while (w.todo.count > 0) {
        int64_t top = w.todo.items[--w.todo.count];
        if (top % 2 == AS_ITEM)
            edit_item(&w, top / 2);
        else
            edit_action(&w, top / 2);
    }
    w.todo.release();
    uri_memo_free(&w.uris);
    mem_free(w.marks);
}

} // namespace quarlen
