// Page edits: a page's automatic actions, its file-attachment and widget
// annotations (dropped from the page and blanked), and the actions of the
// annotations that stay. A page that lost annotations gets a rebuilt,
// direct /Annots array of the ones that are left.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "output/output.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"
#include "sanitize/sanitize_testing.h"

namespace quarlen {

namespace {

struct page_work {
    int64_t annot_refs[max_page_annots];
    int64_t kept_annots[max_page_annots];
    int64_t kept;
    int dropped;
    char array_text[annots_room];
};

// The page's own automatic actions, and under MODE_ATTACHMENTS its
// associated files, which the scan counts as the catalog's; 1 when the
// page counts as changed.
int strip_page_actions(const doc *d, int mode, char *p)
{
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
bool stored_text(const doc *d, char **repl_text, int64_t n, dict_text_ref *r)
{
    r->text = nullptr;
    r->len = 0;
    r->copy = nullptr;
    if (n < 1 || n > d->max_num || !repl_text[n])
        return false;
    int64_t len = (int64_t)strlen(repl_text[n]);
    r->copy = dict_text_copy({repl_text[n], len});
    if (!r->copy)
        return false;
    r->text = r->copy;
    r->len = len;
    return true;
}

// Decides the fate of annotation x: dropped (blanked) or kept, and under
// MODE_JS a kept one loses its actions. A document may have a million
// annotations, most of which stay as they are: each is read where it lies
// whenever those bytes are its text, and copied only to be edited. With
// plain set every text is copied and edited (the reference for that).
void edit_annot(const doc *d, int mode, char **repl_text, unsigned char *blank,
                page_work *w, int64_t x, bool plain)
{
    const obj_entry *e = objs_find(&d->objs, x);
    dict_text_ref a;
    if (!(stored_text(d, repl_text, x, &a) ||
          (plain ? dict_text_copied(d, e, &a) : dict_text_lend(d, e, &a)))) {
        w->kept_annots[w->kept++] = x;
        return;
    }
    if (annot_dropped(ref_span(a), mode)) {
        if (x >= 1 && x <= d->max_num)
            blank[x] = 1;
        w->dropped = 1;
        dict_text_return(&a);
        return;
    }
    w->kept_annots[w->kept++] = x;
    if (!(mode & MODE_JS)) {
        dict_text_return(&a);
        return;
    }
    // An entry can only be stripped where its key stands as a name, so a
    // text that names neither key stays as it is.
    char *t = nullptr;
    int removed = 0;
    if (plain || names_in(action_keys(), ref_span(a))) {
        t = a.copy ? a.copy : dict_text_copy(ref_span(a));
        a.copy = nullptr; // t is ours now, and a.text may be t
        removed = strip_dict_entry(t, pdf::A);
        removed |= strip_dict_entry(t, pdf::AA);
        // Under full no action of the annotation's own level stays, where
        // a repeated key, or the first /A nested in another entry, held
        // one back from the cuts above; only a text that still names one
        // is walked.
        const span left = {t, t ? (int64_t)strlen(t) : 0};
        char *bare = removes_click_actions(mode) && t && names_in(action_keys(), left) ? without_own_actions(left)
                                                                                        : nullptr;
        if (bare) {
            mem_free(t);
            t = bare;
            removed = 1;
        }
    }
    // The scan probes every annotation of a page for the bytes of
    // JavaScript; one that still holds them once its actions are gone
    // (in a second action entry, a string, a nested dictionary) is emptied.
    bool js = removed ? probe_js(t, (int64_t)strlen(t)) : probe_js(a.text, a.len);
    if (js && x == d->root) {
        // The catalog is never emptied, since it holds the page tree: named
        // as an annotation, it leaves the page's list instead.
        w->kept--;
        w->dropped = 1;
        mem_free(t);
        dict_text_return(&a);
        return;
    }
    if (js && x >= 1 && x <= d->max_num)
        blank[x] = 1;
    if (removed && !js)
        repl_store(d, repl_text, x, t);
    else
        mem_free(t);
    dict_text_return(&a);
}

// " /Annots [ N G R ... ]" with the kept numbers that fit.
void build_annots_array(const doc *d, page_work *w)
{
    char *t = w->array_text;
    int64_t len = 0;
    const char prefix[] = " /Annots [";
    memcpy(t, prefix, sizeof prefix - 1);
    len += (int64_t)sizeof prefix - 1;
    for (int64_t i = 0; i < w->kept && (i == 0 || len <= annots_soft_limit); i++) {
        int64_t x = w->kept_annots[i];
        char *q = t + len;
        *q++ = ' ';
        q = put_dec(q, x);
        *q++ = ' ';
        q = put_dec(q, out_gen(objs_find(&d->objs, x)));
        *q++ = ' ';
        *q++ = 'R';
        len = q - t;
    }
    memcpy(t + len, " ]", 3);
}

// Replaces the page's /Annots entry by a direct array of the kept ones.
char *rebuild_annots(const doc *d, page_work *w, char *p)
{
    strip_dict_entry(p, pdf::Annots);
    if (w->kept == 0)
        return p; // every annotation went: no /Annots at all
    build_annots_array(d, w);
    return dict_append_before_close(p, w->array_text);
}

void edit_page(const doc *d, int mode, char **repl_text, unsigned char *blank,
               page_work *w, int64_t num, bool plain)
{
    dict_text_ref stored;
    char *p = stored_text(d, repl_text, num, &stored) ? stored.copy
                                                     : get_obj_dict_text(d, objs_find(&d->objs, num));
    if (!p)
        return;
    w->kept = 0;
    w->dropped = 0;
    int changed = strip_page_actions(d, mode, p);

    const span text = {p, (int64_t)strlen(p)};
    int64_t at = find_name(text, 0, pdf::Annots);
    int64_t count = at < 0 ? 0 : collect_ref_list(d, text, at, pdf::Annots, w->annot_refs, max_page_annots);
    for (int64_t i = 0; i < count; i++)
        edit_annot(d, mode, repl_text, blank, w, w->annot_refs[i], plain);

    if (w->dropped)
        repl_store(d, repl_text, num, rebuild_annots(d, w, p));
    else if (changed)
        repl_store(d, repl_text, num, p);
    else
        mem_free(p);
}

} // namespace

void edit_pages(const doc *d, int mode, char **repl_text, unsigned char *blank)
{
    edit_pages_with(d, mode, repl_text, blank, false);
}

void edit_pages_with(const doc *d, int mode, char **repl_text, unsigned char *blank, bool plain)
{
    // Fixed room for one page's lists and array text, reused for every
    // page: about 40 KiB, nothing allocated per page.
    page_work w;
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
        edit_page(d, mode, repl_text, blank, &w, num, plain);
    }
    mem_free(done);
}

} // namespace quarlen
