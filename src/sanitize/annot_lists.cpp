// The /Annots lists of a page once its annotations are decided: a list
// that lost some is rebuilt as a direct array of the rest, or, where
// another object holds it for several pages, that holder is rewritten
// once and every page keeps naming it.
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "base/work.h"
#include "lex/lex.h"
#include "load/load.h"
#include "model/model.h"
#include "output/output.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// What is known of a list held by another object, by the place its array
// starts (several holders may run on into one array): nothing dropped
// (later pages need not read it), something dropped (the first such page
// got a direct array of the rest), or a holder rewritten with the rest,
// which every later page names. The value is the state, and the holder's
// number above it.
enum : uint64_t { list_unseen = 0, list_clean = 1, list_dropped = 2, list_shared = 3 };
uint64_t list_state(uint64_t v) { return v & 3; }
int64_t list_holder(uint64_t v) { return (int64_t)(v >> 2); }
uint64_t list_value(uint64_t state, int64_t h) { return state | (uint64_t)h << 2; }

// prefix, then " N G R" for every kept number, then suffix: a new text
// (null without memory). Each reference is at most 25 bytes.
char *refs_text(const doc *d, const page_work *w, const char *prefix, const char *suffix)
{
    size_t pre = strlen(prefix), post = strlen(suffix);
    size_t room = pre + post + 1 + 25 * (size_t)w->kept_annots.count;
    for (const char *inl : w->inline_kept)
        room += strlen(inl) + 1;
    char *t = (char *)mem_malloc(room);
    if (!t)
        return nullptr;
    memcpy(t, prefix, pre);
    char *q = t + pre;
    for (int64_t x : w->kept_annots) {
        *q++ = ' ';
        if (x < 0) {
            const char *inl = w->inline_kept.items[-x - 1];
            size_t n = strlen(inl);
            memcpy(q, inl, n);
            q += n;
            continue;
        }
        q = put_dec(q, x);
        *q++ = ' ';
        q = put_dec(q, out_gen(objs_find(&d->objs, x)));
        *q++ = ' ';
        *q++ = 'R';
    }
    memcpy(q, suffix, post + 1);
    return t;
}

// A stream whose dictionary holds the list (a reader would see no list in
// it, but the scan reads one): its dictionary is stored with that array
// made the kept references, and its data written after it as they are.
bool rewrite_stream_holder(const doc *d, decisions *dec, page_work *w, const obj_entry *e, const char *open)
{
    const span dict = obj_dict(d, e);
    if (!dict.p || open < dict.p || open >= dict.p + dict.n)
        return false;
    const int64_t at = open - dict.p;
    const int64_t end = skip_pdf_value(dict, at);
    if (end <= at)
        return false;
    mem_owner<char[]> refs(refs_text(d, w, "[", " ]"));
    if (!refs)
        return false; // counted: the run fails
    const int64_t n = (int64_t)strlen(refs.get());
    const int64_t len = at + n + (dict.n - end);
    mem_owner<char[]> joined((char *)mem_malloc((size_t)len));
    if (!joined)
        return false;
    memcpy(joined.get(), dict.p, (size_t)at);
    memcpy(joined.get() + at, refs.get(), (size_t)n);
    memcpy(joined.get() + at + n, dict.p + end, (size_t)(dict.n - end));
    char *t = dict_text_copy({joined.get(), len});
    if (!t)
        return false;
    dec->store(e->num, t);
    dec->mark(e->num, BLANK_KEEP_DATA);
    return true;
}

// A page names the array held by object h, whose kept annotations are in
// w. Pages after the first that lose annotations from it would each get a
// direct copy of the rest, as long as the array: instead the array object
// is rewritten once and they keep naming it. False (each page gets its own
// array) where the object cannot be rewritten in place.
bool rewrite_holder(const doc *d, decisions *dec, page_work *w, int64_t h, const char *open)
{
    const obj_entry *e = objs_find(&d->objs, h);
    if (!e || h == d->root || (e->has_stream && (e->in_objstm || !open)))
        return false;
    if (e->has_stream)
        return rewrite_stream_holder(d, dec, w, e, open);
    char *t = refs_text(d, w, "[", " ]");
    if (!t)
        return false;
    dec->store(h, t);
    return true;
}

// How the /Annots name at `at` lists its annotations: held by object *h
// (0 for a direct array or none), and then the place of its array
// (*open, null when the holder holds none).
enum class listing { direct, held, none };
listing held_listing(const doc *d, page_work *w, span text, int64_t at, int64_t *h, const char **open)
{
    *h = ref_list_holder(d, text, at, pdf::Annots);
    *open = nullptr;
    if (*h <= 0)
        return listing::direct;
    *open = held_list_at(d, &w->places, *h);
    return *open ? listing::held : listing::none;
}

// Judges the held list at `open` (of holder h) when it is new; then, when it
// lost annotations, makes it shared: holder h rewritten with the rest (or
// the first holder it was met through). The list's state after.
uint64_t share_list(const doc *d, int mode, decisions *dec, page_work *w,
                    span text, int64_t at, bool plain, int64_t h, const char *open)
{
    uint64_t *slot = ptr_map_slot(&w->lists, open);
    if (!slot)
        return list_unseen; // counted: the run fails
    uint64_t v = *slot;
    if (list_state(v) == list_clean || list_state(v) == list_shared)
        return v;
    restart_lists(w);
    edit_listed(d, mode, dec, w, text, at, plain);
    if (!w->dropped)
        v = list_value(list_clean, h);
    else if (rewrite_holder(d, dec, w, h, open))
        v = list_value(list_shared, h);
    else if (list_state(v) == list_dropped && list_holder(v) != h &&
             rewrite_holder(d, dec, w, list_holder(v), open))
        v = list_value(list_shared, list_holder(v));
    // else as it was: each page gets its own direct array
    slot = ptr_map_slot(&w->lists, open);
    if (slot)
        *slot = v;
    return v;
}

// A page naming /Annots more than once, every name a list held by another
// object: each list is judged once and, when it lost annotations, shared
// (see share_list); the page then names the shared lists, one reference for
// each name. False when every name stays as it is, or some list cannot be
// shared (*shared false: the page's lists are edited into one direct array).
bool edit_held_lists(const doc *d, int mode, decisions *dec, page_work *w,
                     span text, bool plain, bool *shared)
{
    *shared = false;
    if (w->plain)
        return false;
    int64_t h = 0;
    const char *open = nullptr;
    for (int64_t at = find_name(text, 0, pdf::Annots); at >= 0; at = find_name(text, at + 1, pdf::Annots))
        if (held_listing(d, w, text, at, &h, &open) == listing::direct)
            return false;
    w->named_lists.count = 0;
    bool moved = false;
    for (int64_t at = find_name(text, 0, pdf::Annots); at >= 0; at = find_name(text, at + 1, pdf::Annots)) {
        int64_t named = 0;
        if (held_listing(d, w, text, at, &h, &open) == listing::held) {
            uint64_t v = share_list(d, mode, dec, w, text, at, plain, h, open);
            if (list_state(v) != list_clean && list_state(v) != list_shared) {
                w->named_lists.count = 0;
                return false;
            }
            named = list_state(v) == list_shared ? list_holder(v) : h;
        } else {
            named = h; // a holder that holds no list stays named
        }
        moved |= named != h;
        if (!w->named_lists.push(named)) {
            w->named_lists.count = 0;
            return false; // counted: the run fails
        }
    }
    *shared = true;
    restart_lists(w);
    if (!moved)
        w->named_lists.count = 0;
    return moved;
}

} // namespace

// Replaces the page's /Annots entry by a direct array of every kept one,
// or, where the page's lists are shared, by one reference per list.
// Every /Annots name goes first, a second entry of the key and one whose
// array never closes too: the scan reads the first one left, which would
// still list what was dropped.
char *rebuild_annots(const doc *d, page_work *w, char *p)
{
    strip_counted(d, p, pdf::Annots, RULE_NAMED);
    if (w->named_lists.count > 0) {
        mem_owner<char[]> refs((char *)mem_malloc(40 * (size_t)w->named_lists.count + 1));
        if (!refs) {
            mem_free(p);
            return nullptr; // the failure counts: the run fails
        }
        char *q = refs.get();
        for (int64_t h : w->named_lists) {
            memcpy(q, " /Annots ", 9);
            q = put_dec(q + 9, h);
            *q++ = ' ';
            q = put_dec(q, out_gen(objs_find(&d->objs, h)));
            memcpy(q, " R", 2);
            q += 2;
        }
        *q = 0;
        return dict_append_before_close(p, refs.get());
    }
    if (w->kept_annots.count == 0)
        return p; // every annotation went: no /Annots at all
    mem_owner<char[]> array(refs_text(d, w, " /Annots [", " ]"));
    if (!array) {
        mem_free(p);
        return nullptr; // the failure counts: the run fails
    }
    return dict_append_before_close(p, array.get());
}

bool edit_page_annots(const doc *d, int mode, decisions *dec, page_work *w, span text, bool plain)
{
    w->named_lists.count = 0;
    int64_t at = find_name(text, 0, pdf::Annots);
    if (at < 0)
        return false;
    // A page naming /Annots again: a reader takes the last list, the scan
    // reads every one, so every list is edited. Lists held by other objects
    // stay shared; otherwise a drop from any of them leaves one direct list
    // of all that stay.
    if (find_name(text, at + 1, pdf::Annots) >= 0) {
        bool shared = false;
        bool moved = edit_held_lists(d, mode, dec, w, text, plain, &shared);
        if (shared)
            return moved;
        restart_lists(w);
        for (; at >= 0; at = find_name(text, at + 1, pdf::Annots))
            edit_listed(d, mode, dec, w, text, at, plain);
        return w->dropped;
    }
    int64_t h = 0;
    const char *open = nullptr;
    const listing how = w->plain ? listing::direct : held_listing(d, w, text, at, &h, &open);
    if (how == listing::none)
        return false; // the holder holds no array: nothing is listed
    uint64_t *slot = how == listing::held ? ptr_map_slot(&w->lists, open) : nullptr;
    if (!slot) {
        edit_listed(d, mode, dec, w, text, at, plain);
        return w->dropped;
    }
    const uint64_t v = *slot;
    if (list_state(v) == list_clean)
        return false;
    if (list_state(v) == list_unseen) {
        // The first page losing annotations from the list gets a direct
        // array of the rest; the holder stays as it was, until a second
        // page loses them too.
        edit_listed(d, mode, dec, w, text, at, plain);
        if ((slot = ptr_map_slot(&w->lists, open)))
            *slot = list_value(w->dropped ? list_dropped : list_clean, h);
        return w->dropped;
    }
    const uint64_t now = share_list(d, mode, dec, w, text, at, plain, h, open);
    if (list_state(now) != list_shared)
        return w->dropped; // no holder could be rewritten: a direct array
    restart_lists(w);
    if (list_holder(now) == h)
        return false;
    // Another holder of the same array was rewritten: the page names it.
    // A list that cannot grow leaves the page without /Annots; the failure
    // counts, and the run fails.
    w->named_lists.push(list_holder(now));
    return true;
}

} // namespace quarlen
