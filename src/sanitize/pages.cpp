// Page edits: a page's automatic actions, its file-attachment and widget
// annotations (dropped from the page and blanked), and the actions of the
// annotations that stay. A page that lost annotations gets a rebuilt,
// direct /Annots array of the ones that are left.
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
#include "sanitize/sanitize_testing.h"

namespace quarlen {

namespace {

// What became of an annotation, by number, once decided: a listing met
// again (on this page or another) is kept or dropped as the first was.
enum : unsigned char { fate_undecided = 0, fate_kept = 1, fate_dropped = 2 };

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

struct page_work {
    ref_vec annot_refs;
    // The annotations that stay on the current page: object numbers, and
    // for an annotation written inline in the list, -(k + 1) for its text
    // inline_kept[k].
    ref_vec kept_annots;
    span_vec inline_annots;
    growable<char *, int64_t, 16> inline_kept;
    int dropped;
    bool plain;
    // By object number, made when first needed; null without memory, when
    // every listing is decided again with the same result.
    unsigned char *annot_memo;
    // Held lists by the place of their "[" (counted: without it, pages
    // would get copies of a shared list), and where holders' arrays lie.
    ptr_map lists;
    held_places places;
    // The lists the current page names once rebuilt: the holders of shared
    // (or clean) lists, one per /Annots of the page; empty for a direct array.
    ref_vec named_lists;
    // Pages, and annotations listed so far, whose objects nested in a
    // page's (an annotation's) dictionary are edited in their own right
    // (see obj_own_dict_text); null in the plain form.
    unsigned char *page_marks;
    unsigned char *listed_marks;
    // The objects a reader needs whole (whole_marks), or null.
    const unsigned char *whole;
    // /AA dictionaries of their own whose automatic triggers are out, by
    // number (made when first needed).
    unsigned char *aa_edited;
};

// The slot of object n in a table by number made on first use. A spare
// table only saves work; without a counted one the output would differ,
// and the failure fails the run.
unsigned char *memo_slot(const doc *d, page_work *w, unsigned char *&table, int64_t n,
                         growth how = growth::spare)
{
    if (w->plain || n < 1 || n > d->max_num)
        return nullptr;
    if (!table)
        table = (unsigned char *)(how == growth::spare ? mem_calloc_spare((size_t)d->max_num + 1, 1)
                                                       : mem_calloc((size_t)d->max_num + 1, 1));
    return table ? &table[n] : nullptr;
}

// The marks of /AA dictionaries already edited, or null (the plain form,
// or no memory: each is edited again, to the same text).
unsigned char *aa_marks(const doc *d, page_work *w)
{
    if (w->plain)
        return nullptr;
    if (!w->aa_edited)
        w->aa_edited = (unsigned char *)mem_calloc_spare((size_t)d->max_num + 1, 1);
    return w->aa_edited;
}

// Whether x is one of the document's pages (the marks, or in the plain
// form the page list itself).
bool is_page(const doc *d, const page_work *w, int64_t x)
{
    if (w->page_marks)
        return x >= 1 && x <= d->max_num && w->page_marks[x];
    for (int32_t i = 0; i < d->pages.count; i++)
        if (d->pages.items[i] == x)
            return true;
    return false;
}

// Whether x is the catalog, a page-tree node or a page: listed as an
// annotation that goes, it leaves the list, but is never emptied.
bool is_whole(const doc *d, const page_work *w, int64_t x)
{
    if (w->whole)
        return x >= 1 && x <= d->max_num && w->whole[x];
    return x == d->root || is_page(d, w, x);
}

// Keeps x on the page. A list that cannot grow loses the reference, and
// the failure counts: the run then fails with "out of memory".
// False when the list could not grow (a failure that counts).
bool keep(page_work *w, int64_t x) { return w->kept_annots.push(x); }

// Which of /AF, /AA, /Annots a page's text names (bits 1, 2, 4), as one
// search; every bit set in the plain form, which runs every step.
enum : uint32_t { named_af = 1, named_aa = 2, named_annots = 4, named_all = 7 };
uint32_t page_names(const char *p, bool plain)
{
    static const char *const keys[] = {pdf::AF.p, pdf::AA.p, pdf::Annots.p};
    static const name_keys page_keys = name_keys_of(keys, 3);
    return plain ? named_all : names_in(&page_keys, {p, (int64_t)strlen(p)});
}

// The page's own automatic actions, and under MODE_ATTACHMENTS its
// associated files, which the scan counts as the catalog's; 1 when the
// page counts as changed. named is page_names of p.
int strip_page_actions(const doc *d, int mode, char *p, uint32_t named)
{
    // Each step below only cuts entries of its own key, and finds nothing
    // to cut or count where the text names none. A text that names neither
    // key (most pages) is left as it is; one that names /AA but no /AF goes
    // through the /AA steps only, on the same text. A cut of /AF can join
    // bytes into a new /AA name, so with /AF named every step runs.
    if (!(named & (named_af | named_aa)))
        return 0;
    if (!(named & named_af))
        mode &= ~MODE_ATTACHMENTS;
    // Each step once; an entry a cut brings up to the page's own level is
    // the read-back's to find.
    int changed = 0;
    if (mode & MODE_ATTACHMENTS)
        changed |= strip_counted(d, p, pdf::AF, RULE_AF_REFS);
    if (mode & MODE_ACTIONS)
        changed |= strip_counted(d, p, pdf::AA, RULE_AA_DICT);
    // After MODE_ACTIONS only an /AA without entries can be left to hold
    // JavaScript, which the scan probes all the same.
    if (mode & MODE_JS)
        changed |= strip_counted(d, p, pdf::AA, RULE_JS);
    return changed;
}

// The keys a kept annotation loses under MODE_JS.
const name_keys *action_keys()
{
    static const char *const actions[] = {pdf::A.p, pdf::AA.p};
    static const name_keys keys = name_keys_of(actions, 2);
    return &keys;
}

// A copy of what an earlier step stored for object n, so that an edit of
// a page or an annotation does not undo it: the catalog, or its name
// dictionary, may also be listed as a page or an annotation, and an edit
// from the input's text would put back what the catalog edit took out.
// False when nothing was stored (or there is no memory for the copy).
bool stored_text(const doc *d, decisions *dec, int64_t n, dict_text_ref *r)
{
    r->text = nullptr;
    r->len = 0;
    r->copy = nullptr;
    if (n < 1 || n > d->max_num || !dec->text_of(n))
        return false;
    int64_t len = (int64_t)strlen(dec->text_of(n));
    r->copy = dict_text_copy({dec->text_of(n), len});
    if (!r->copy)
        return false;
    r->text = r->copy;
    r->len = len;
    return true;
}

// A kept annotation's text *t loses its own /A and /AA, every occurrence
// of either at its own level, whatever they hold: an /A nested in another
// entry (an icon's fit, /MK /IF << /A [0.5 0.5] >>) is no action of the
// annotation and stays. 1 when the text changed; *t may be replaced.
int strip_own_actions(char **t)
{
    if (!*t)
        return 0;
    char *bare = without_own_actions({*t, (int64_t)strlen(*t)});
    if (!bare)
        return 0; // none of its own (or no memory, counted: the run fails)
    mem_free(*t);
    *t = bare;
    return 1;
}

// Decides the fate of annotation x: dropped (blanked) or kept, and under
// MODE_JS a kept one loses its actions. A document may have a million
// annotations, most of which stay as they are: each is read where it lies
// whenever those bytes are its text, and copied only to be edited. With
// plain set every text is copied and edited (the reference for that).
void decide_annot(const doc *d, int mode, decisions *dec,
                  page_work *w, int64_t x, bool plain)
{
    const obj_entry *e = objs_find(&d->objs, x);
    dict_text_ref a;
    // An annotation that holds others is written as its own text, so that
    // the copy does not hold them again: it is stored even when unedited.
    bool own = false;
    if (!stored_text(d, dec, x, &a)) {
        char *o = obj_own_dict_text(d, e, w->listed_marks);
        own = o != nullptr;
        if (own)
            a = {o, (int64_t)strlen(o), o};
        else if (!(plain ? dict_text_copied(d, e, &a) : dict_text_lend(d, e, &a))) {
            keep(w, x);
            return;
        }
    }
    work_add(work_bytes_stepped, (uint64_t)a.len);
    if (annot_dropped(ref_span(a), mode)) {
        // The catalog or a page named as an annotation leaves the list,
        // and is written as its own edits leave it.
        if (x >= 1 && x <= d->max_num && !is_whole(d, w, x))
            dec->mark(x, BLANK_EMPTY);
        w->dropped = 1;
        dict_text_return(&a);
        return;
    }
    const bool listed = keep(w, x);
    if (!(mode & MODE_JS)) {
        // Under MODE_ACTIONS a kept annotation loses what it fires by
        // itself; MODE_JS takes its actions out whole below.
        char *bare = (mode & MODE_ACTIONS) ? without_auto_triggers(d, dec, ref_span(a), aa_marks(d, w)) : nullptr;
        if (bare) {
            dec->store(x, bare);
        } else if (own) {
            dec->store(x, a.copy);
            a.copy = nullptr;
        }
        dict_text_return(&a);
        return;
    }
    // An entry can only be stripped where its key stands as a name, so a
    // text that names neither key stays as it is.
    // An own text is taken whatever it names, to be stored; the cuts,
    // which find nothing in a text naming neither key, are made only where
    // it names one (the plain form makes them always).
    char *t = nullptr;
    int removed = 0;
    const bool named = plain || names_in(action_keys(), ref_span(a));
    if (own && !named) {
        t = a.copy;
        a.copy = nullptr;
    } else if (named) {
        t = a.copy ? a.copy : dict_text_copy(ref_span(a));
        a.copy = nullptr; // t is ours now, and a.text may be t
        removed = strip_own_actions(&t);
    }
    // One that still names JavaScript once its own actions are gone (in a
    // nested dictionary, an appearance's action) loses those entries and
    // keeps its place and its appearance.
    const span left = removed ? span{t, (int64_t)strlen(t)} : ref_span(a);
    const bool js = names_js(left);
    if (js && is_whole(d, w, x)) {
        // The catalog and a page are written as their own edits leave
        // them: named as an annotation, either leaves the page's list
        // instead.
        if (listed)
            w->kept_annots.count--;
        w->dropped = 1;
        mem_free(t);
        dict_text_return(&a);
        return;
    }
    if (js) {
        char *cut = nullptr;
        if (cut_kind_names(left, js_name_keys(), &cut) > 0) {
            mem_free(t);
            t = cut;
            removed = 1;
        }
    }
    if ((removed || own || js) && t)
        dec->store(x, t);
    else
        mem_free(t);
    dict_text_return(&a);
}

// Decides annotation x once: a later listing is kept or dropped as the
// first, whose edits (the blank, the stored text) stand for all of them.
void edit_annot(const doc *d, int mode, decisions *dec,
                page_work *w, int64_t x, bool plain)
{
    unsigned char *memo = memo_slot(d, w, w->annot_memo, x);
    if (memo && *memo != fate_undecided) {
        if (*memo == fate_kept)
            keep(w, x);
        else
            w->dropped = 1;
        return;
    }
    int64_t kept = w->kept_annots.count;
    int dropped = w->dropped;
    w->dropped = 0;
    decide_annot(d, mode, dec, w, x, plain);
    if (memo)
        *memo = w->kept_annots.count > kept ? fate_kept : fate_dropped;
    w->dropped |= dropped;
}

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

// A stream whose dictionary holds the list (a reader would see no list in
// it, but the scan reads one): its dictionary is stored with that array
// made the kept references, and its data written after it as they are.
bool rewrite_stream_holder(const doc *d, decisions *dec, page_work *w,
                           const obj_entry *e, const char *open)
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
bool rewrite_holder(const doc *d, decisions *dec, page_work *w, int64_t h,
                    const char *open)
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

// An annotation written inline in the page's list: dropped where the
// mode drops its kind; under js it loses its own /A and /AA, and the
// entries nested in it that still name JavaScript. A kept one is written
// into the rebuilt list, which any change to it calls for.
void decide_inline(const doc *d, int mode, decisions *dec, page_work *w, span a)
{
    if (annot_dropped(a, mode)) {
        w->dropped = 1;
        return;
    }
    char *t = dict_text_copy(a);
    if (!t) {
        w->dropped = 1; // counted: the run fails
        return;
    }
    bool changed = (mode & MODE_JS) && names_in(action_keys(), {t, (int64_t)strlen(t)}) &&
                   strip_own_actions(&t);
    if ((mode & MODE_ACTIONS) && !(mode & MODE_JS)) {
        if (char *bare = without_auto_triggers(d, dec, {t, (int64_t)strlen(t)}, aa_marks(d, w))) {
            mem_free(t);
            t = bare;
            changed = true;
        }
    }
    char *cut = nullptr;
    if ((mode & MODE_JS) && cut_kind_names({t, (int64_t)strlen(t)}, js_name_keys(), &cut) != 0) {
        mem_free(t);
        t = cut;
        changed = true;
        if (!t) {
            w->dropped = 1; // counted: the run fails
            return;
        }
    }
    // A kept one is written only into a rebuilt list, and there an /Annots
    // it names would read as another list of the page, naming again what
    // the rebuilt list left out.
    if (find_name({t, (int64_t)strlen(t)}, 0, pdf::Annots) >= 0)
        strip_counted(nullptr, t, pdf::Annots, RULE_NAMED);
    if (!w->inline_kept.push(t)) {
        mem_free(t);
        w->dropped = 1; // counted: the run fails
        return;
    }
    keep(w, -w->inline_kept.count);
    if (changed)
        w->dropped = 1;
}

// Forgets the current page's inline annotations.
void clear_inline(page_work *w)
{
    for (char *t : w->inline_kept)
        mem_free(t);
    w->inline_kept.count = 0;
}

// The annotations that the /Annots name at `at` lists.
void edit_listed(const doc *d, int mode, decisions *dec, page_work *w,
                 span text, int64_t at, bool plain)
{
    collect_annots(d, text, at, &w->annot_refs, &w->inline_annots);
    for (const span &a : w->inline_annots)
        decide_inline(d, mode, dec, w, a);
    for (int64_t x : w->annot_refs) {
        unsigned char *m = memo_slot(d, w, w->listed_marks, x, growth::counted);
        if (m)
            *m = 1;
    }
    for (int64_t x : w->annot_refs)
        edit_annot(d, mode, dec, w, x, plain);
}

// Starts the kept lists of one list afresh.
void restart_lists(page_work *w)
{
    w->kept_annots.count = 0;
    clear_inline(w);
    w->dropped = 0;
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

// The page's annotations, all of them; false when there is nothing to
// rebuild on this page (none dropped, or the shared array rewritten).
bool edit_page_annots(const doc *d, int mode, decisions *dec,
                      page_work *w, span text, bool plain)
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

// A page's edits on its text p (owned, edited in place or replaced): its
// actions and associated files as the mode takes them, and its
// annotations. Returns the text (null when memory ran out, which counts);
// *changed is set when it differs.
char *edit_page_text(const doc *d, int mode, decisions *dec, page_work *w,
                     char *p, int *changed, bool plain)
{
    w->kept_annots.count = 0;
    clear_inline(w);
    w->dropped = 0;
    const uint32_t named = page_names(p, plain);
    *changed |= strip_page_actions(d, mode, p, named);

    const span text = {p, (int64_t)strlen(p)};
    work_add(work_texts_copied, 1);
    work_add(work_bytes_copied, (uint64_t)text.n);
    // A text left as it was names /Annots as it did; a cut may have joined
    // bytes into the name, so after one the list is looked for again.
    const bool uncut = !(named & (named_af | named_aa));
    if ((!uncut || (named & named_annots)) && edit_page_annots(d, mode, dec, w, text, plain)) {
        p = rebuild_annots(d, w, p);
        *changed = 1;
    }
    return p;
}

void edit_page(const doc *d, int mode, decisions *dec,
               page_work *w, int64_t num, bool plain)
{
    dict_text_ref stored;
    char *p = nullptr;
    int changed = 0;
    if (stored_text(d, dec, num, &stored)) {
        p = stored.copy;
    } else {
        // A page that holds other pages is written as its own text.
        const obj_entry *e = objs_find(&d->objs, num);
        p = obj_own_dict_text(d, e, w->page_marks);
        changed = p != nullptr;
        if (!p)
            p = get_obj_dict_text(d, e);
    }
    if (!p)
        return;
    p = edit_page_text(d, mode, dec, w, p, &changed, plain);
    // The catalog listed as a page: the scan reads the whole text as the
    // catalog's, so what the catalog loses goes from the page's edit too.
    if (p && num == d->root)
        changed |= edit_catalog_text(d, mode, dec, p);
    if (changed)
        dec->store(num, p);
    else
        mem_free(p);
}

// An edited page in a node's text: the bytes [from, to) it replaces.
struct kid_edit {
    int64_t from, to;
    char *text;
};
using kid_edits = growable<kid_edit, int64_t, 4>;

// The node's text t with each edit's bytes replaced by its text: a new
// text, or null without memory.
char *with_edits(span t, const kid_edits &edits)
{
    size_t room = (size_t)t.n + 1;
    for (const kid_edit &k : edits)
        room += strlen(k.text);
    char *out = (char *)mem_malloc(room);
    if (!out)
        return nullptr;
    char *q = out;
    int64_t copied = 0;
    for (const kid_edit &k : edits) {
        memcpy(q, t.p + copied, (size_t)(k.from - copied));
        q += k.from - copied;
        size_t n = strlen(k.text);
        memcpy(q, k.text, n);
        q += n;
        copied = k.to;
    }
    memcpy(q, t.p + copied, (size_t)(t.n - copied));
    q[t.n - copied] = 0;
    return out;
}

// Node n's /Kids holds pages written inline: each is edited as a page and
// written back in its place, and the node stored when one changed. The
// array is read with the page tree's own cursor, over the node's
// dictionary, where the tree takes inline pages from.
void edit_inline_kids(const doc *d, int mode, decisions *dec, page_work *w,
                      int64_t n, const unsigned char *nodes, bool plain)
{
    // A node an earlier edit emptied (listed as an annotation that goes)
    // stays empty, inline pages and all: a replacement would win over the
    // blank and bring back what the drop took out.
    if (dec->mark_of(n))
        return;
    // A node that holds other such nodes is read as its own text (each
    // nested one as a reference): nodes nested one in the next must not be
    // copied, edited and stored once per node that holds them.
    dict_text_ref stored;
    char *node = nullptr;
    if (stored_text(d, dec, n, &stored)) {
        node = stored.copy;
    } else {
        const obj_entry *e = objs_find(&d->objs, n);
        node = nodes ? obj_own_dict_text(d, e, nodes) : nullptr;
        if (!node)
            node = get_obj_dict_text(d, e);
    }
    if (!node)
        return;
    const span t = {node, (int64_t)strlen(node)};
    kid_edits edits = {};
    bool failed = false;
    kids_cursor c;
    int64_t num = 0, from = 0, to = 0;
    bool more = kids_begin(t, &c);
    for (int k; more && (k = kids_next(&c, &num, &from, &to)) != kid_end && k != kid_open_dict;) {
        if (k != kid_dict)
            continue;
        int changed = 0;
        char *pg = dict_text_copy({t.p + from, to - from});
        pg = pg ? edit_page_text(d, mode, dec, w, pg, &changed, plain) : nullptr;
        if (!pg)
            failed = true; // counted: the run fails
        else if (!changed || !edits.push({from, to, pg}))
            mem_free(pg);
    }
    if (!failed && edits.count > 0) {
        if (char *text = with_edits(t, edits))
            dec->store(n, text);
    }
    for (const kid_edit &k : edits)
        mem_free(k.text);
    edits.release();
    mem_free(node);
}

// Every node holding pages written inline in its /Kids, once each.
void edit_inline_pages(const doc *d, int mode, decisions *dec, page_work *w,
                       bool plain)
{
    if (d->inline_pages.count == 0)
        return;
    // Every such node is marked first: each is edited once, and reads the
    // others nested in it as references (without the marks, each is read
    // whole, and may be edited more than once, with the same result).
    enum : unsigned char { holds = 1, done = 2 };
    mem_owner<unsigned char[]> nodes((unsigned char *)mem_calloc_spare((size_t)d->max_num + 1, 1));
    if (nodes)
        for (const inline_page &ip : d->inline_pages)
            if (ip.node >= 1 && ip.node <= d->max_num)
                nodes[ip.node] = holds;
    for (const inline_page &ip : d->inline_pages) {
        if (ip.node < 1 || ip.node > d->max_num)
            continue;
        if (nodes && (nodes[ip.node] & done))
            continue;
        edit_inline_kids(d, mode, dec, w, ip.node, nodes.get(), plain);
        if (nodes)
            nodes[ip.node] |= done;
    }
}

} // namespace

void edit_pages(const doc *d, int mode, decisions *dec)
{
    edit_pages_with(d, mode, dec, false);
}

void edit_pages_with(const doc *d, int mode, decisions *dec, bool plain)
{
    mem_owner<unsigned char[]> whole(whole_marks(d)); // null: counted, and the run fails
    edit_pages_looking(d, mode, dec, plain, whole.get());
}

void edit_pages_looking(const doc *d, int mode, decisions *dec, bool plain,
                        const unsigned char *whole)
{
    // One page's lists, reused for every page: they grow to the longest.
    page_work w = {};
    w.plain = plain;
    w.lists.counted = true;
    w.whole = whole;
    for (int32_t i = 0; i < d->pages.count; i++) {
        unsigned char *m = memo_slot(d, &w, w.page_marks, d->pages.items[i], growth::counted);
        if (m)
            *m = 1;
    }
    // A page listed again is edited from the same input text into the same
    // replacement and the same marks, so each page is edited once; a file
    // listing one long page a hundred thousand times costs one edit.
    // Without the marks every listing is edited, with the same result.
    unsigned char *done =
        d->pages.count > 1 && !plain ? (unsigned char *)mem_calloc_spare((size_t)d->max_num + 1, 1) : nullptr;
    for (int32_t i = 0; i < d->pages.count; i++) {
        int64_t num = d->pages.items[i];
        bool known = done && num >= 0 && num <= d->max_num;
        if (known && done[num])
            continue;
        if (known)
            done[num] = 1;
        edit_page(d, mode, dec, &w, num, plain);
    }
    edit_inline_pages(d, mode, dec, &w, plain);
    mem_free(done);
    mem_free(w.annot_memo);
    ptr_map_free(&w.lists);
    held_places_free(&w.places);
    w.named_lists.release();
    mem_free(w.page_marks);
    mem_free(w.listed_marks);
    mem_free(w.aa_edited);
    w.annot_refs.release();
    w.kept_annots.release();
    clear_inline(&w);
    w.inline_kept.release();
    w.inline_annots.release();
}

} // namespace quarlen
