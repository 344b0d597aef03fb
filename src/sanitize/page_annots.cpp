// The annotations a page lists, each decided once: dropped (emptied)
// where the mode drops its kind, else kept, losing the actions the mode
// takes, whether it is an object of its own or written inline in the list.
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

// What became of an annotation, by number, once decided: a listing met
// again (on this page or another) is kept or dropped as the first was.
enum : unsigned char { fate_undecided = 0, fate_kept = 1, fate_dropped = 2 };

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

// The keys a kept annotation loses under MODE_JS.
const name_keys *action_keys()
{
    static const char *const actions[] = {pdf::A.p, pdf::AA.p};
    static const name_keys keys = name_keys_of(actions, 2);
    return &keys;
}

// A kept annotation's text *t loses its own /A and /AA, every occurrence
// of either at its own level, whatever they hold: an /A nested in another
// entry (an icon's fit, /MK /IF << /A [0.5 0.5] >>) is no action of the
// annotation and stays. True when the text changed; *t may be replaced.
bool strip_own_actions(dict_text *t)
{
    if (!*t)
        return false;
    char *bare = without_own_actions({t->get(), (int64_t)strlen(t->get())});
    if (!bare)
        return false; // none of its own (or no memory, counted: the run fails)
    t->reset(bare);
    return true;
}

// Decides the fate of annotation x: dropped (blanked) or kept, and under
// MODE_JS a kept one loses its actions. A document may have a million
// annotations, most of which stay as they are: each is read where it lies
// whenever those bytes are its text, and copied only to be edited. With
// plain set every text is copied and edited (the reference for that).
void decide_annot(const doc *d, int mode, decisions *dec, page_work *w, int64_t x, bool plain)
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
    dict_text t;
    int removed = 0;
    const bool named = plain || names_in(action_keys(), ref_span(a));
    if (own && !named) {
        t.reset(a.copy);
        a.copy = nullptr;
    } else if (named) {
        t.reset(a.copy ? a.copy : dict_text_copy(ref_span(a)));
        a.copy = nullptr; // t is ours now, and a.text may be t
        removed = strip_own_actions(&t);
    }
    // One that still names JavaScript once its own actions are gone (in a
    // nested dictionary, an appearance's action) loses those entries and
    // keeps its place and its appearance.
    const span left = removed ? span{t.get(), (int64_t)strlen(t.get())} : ref_span(a);
    const bool js = names_js(left);
    if (js && is_whole(d, w, x)) {
        // The catalog and a page are written as their own edits leave
        // them: named as an annotation, either leaves the page's list
        // instead.
        if (listed)
            w->kept_annots.count--;
        w->dropped = 1;
        dict_text_return(&a);
        return;
    }
    if (js) {
        char *cut = nullptr;
        if (cut_kind_names(left, js_name_keys(), &cut) > 0) {
            t.reset(cut);
            removed = 1;
        }
    }
    if ((removed || own || js) && t)
        dec->store(x, t.release());
    dict_text_return(&a);
}

// Decides annotation x once: a later listing is kept or dropped as the
// first, whose edits (the blank, the stored text) stand for all of them.
void edit_annot(const doc *d, int mode, decisions *dec, page_work *w, int64_t x, bool plain)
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
    dict_text t(dict_text_copy(a));
    if (!t) {
        w->dropped = 1; // counted: the run fails
        return;
    }
    bool changed = (mode & MODE_JS) && names_in(action_keys(), {t.get(), (int64_t)strlen(t.get())}) &&
                   strip_own_actions(&t);
    if ((mode & MODE_ACTIONS) && !(mode & MODE_JS)) {
        if (char *bare = without_auto_triggers(d, dec, {t.get(), (int64_t)strlen(t.get())}, aa_marks(d, w))) {
            t.reset(bare);
            changed = true;
        }
    }
    char *cut = nullptr;
    if ((mode & MODE_JS) && cut_kind_names({t.get(), (int64_t)strlen(t.get())}, js_name_keys(), &cut) != 0) {
        t.reset(cut);
        changed = true;
        if (!t) {
            w->dropped = 1; // counted: the run fails
            return;
        }
    }
    // A kept one is written only into a rebuilt list, and there an /Annots
    // it names would read as another list of the page, naming again what
    // the rebuilt list left out.
    if (find_name({t.get(), (int64_t)strlen(t.get())}, 0, pdf::Annots) >= 0)
        strip_counted(nullptr, t.get(), pdf::Annots, RULE_NAMED);
    if (!w->inline_kept.push(t.get())) {
        w->dropped = 1; // counted: the run fails
        return;
    }
    t.release(); // the list holds it now
    keep(w, -w->inline_kept.count);
    if (changed)
        w->dropped = 1;
}

} // namespace

void clear_inline(page_work *w)
{
    for (char *t : w->inline_kept)
        mem_free(t);
    w->inline_kept.count = 0;
}

void edit_listed(const doc *d, int mode, decisions *dec, page_work *w, span text, int64_t at, bool plain)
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

void restart_lists(page_work *w)
{
    w->kept_annots.count = 0;
    clear_inline(w);
    w->dropped = 0;
}

} // namespace quarlen
