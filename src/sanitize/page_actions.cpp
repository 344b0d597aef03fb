// The page edits' walk: every page once, its own automatic actions and
// associated files, its annotations (page_annots.cpp, annot_lists.cpp),
// and the pages written inline in a node (inline_pages.cpp).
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

} // namespace

page_work::~page_work()
{
    mem_free(annot_memo);
    ptr_map_free(&lists);
    held_places_free(&places);
    named_lists.release();
    mem_free(page_marks);
    mem_free(listed_marks);
    mem_free(aa_edited);
    annot_refs.release();
    kept_annots.release();
    clear_inline(this);
    inline_kept.release();
    inline_annots.release();
}

unsigned char *memo_slot(const doc *d, page_work *w, unsigned char *&table, int64_t n, growth how)
{
    if (w->plain || n < 1 || n > d->max_num)
        return nullptr;
    if (!table)
        table = (unsigned char *)(how == growth::spare ? mem_calloc_spare((size_t)d->max_num + 1, 1)
                                                       : mem_calloc((size_t)d->max_num + 1, 1));
    return table ? &table[n] : nullptr;
}

bool stored_text(const doc *d, const decisions *dec, int64_t n, dict_text_ref *r)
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

char *edit_page_text(const doc *d, int mode, decisions *dec, page_work *w, char *p, int *changed, bool plain)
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

namespace {

void edit_page(const doc *d, int mode, decisions *dec, page_work *w, int64_t num, bool plain)
{
    dict_text_ref stored;
    dict_text p;
    int changed = 0;
    if (stored_text(d, dec, num, &stored)) {
        p.reset(stored.copy);
    } else {
        // A page that holds other pages is written as its own text.
        const obj_entry *e = objs_find(&d->objs, num);
        p.reset(obj_own_dict_text(d, e, w->page_marks));
        changed = p != nullptr;
        if (!p)
            p.reset(get_obj_dict_text(d, e));
    }
    if (!p)
        return;
    p.reset(edit_page_text(d, mode, dec, w, p.release(), &changed, plain));
    // The catalog listed as a page: the scan reads the whole text as the
    // catalog's, so what the catalog loses goes from the page's edit too.
    if (p && num == d->root)
        changed |= edit_catalog_text(d, mode, dec, p.get());
    if (changed)
        dec->store(num, p.release());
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

void edit_pages_looking(const doc *d, int mode, decisions *dec, bool plain, const unsigned char *whole)
{
    // One page's lists, reused for every page: they grow to the longest.
    page_work w;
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
    mem_owner<unsigned char[]> done(
        d->pages.count > 1 && !plain ? (unsigned char *)mem_calloc_spare((size_t)d->max_num + 1, 1) : nullptr);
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
}

} // namespace quarlen
