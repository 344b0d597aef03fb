// What a page shows: its automatic actions, its annotations and its
// associated files; a page listed many times is read once, and the pages
// written inline in the page tree are read where they stand.
#include <cstring>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "scan/scan.h"
#include "scan/walk.h"

namespace quarlen {

namespace {

void scan_page_text(scan_state *s, int64_t page)
{
    const obj_entry *e = objs_find(&s->d->objs, page);
    dict_text p(obj_own_dict_text(s->d, e, s->page_marks));
    if (!p)
        p.reset(get_obj_dict_text(s->d, e));
    if (!p)
        return;
    const span t = text_span(p.get());
    work_add(work_texts_copied, 1);
    work_add(work_bytes_copied, (uint64_t)t.n);
    // Each check below begins by looking for its key and finds nothing
    // more in a text that does not name it: one search for the three
    // leaves out the checks of the keys a page does not name (most pages
    // name only /Annots, or none). The plain form runs every check.
    static const char *const keys[] = {pdf::AA.p, pdf::Annots.p, pdf::AF.p};
    static const name_keys page_keys = name_keys_of(keys, 3);
    const uint32_t named = s->plain ? 7u : names_in(&page_keys, t);
    int32_t before = s->c->auto_actions;
    if (named & 1u)
        automatic_actions(s, t, ft_page_aa, page);
    if (s->page_actions && page > 0 && page <= s->d->max_num)
        beyond(s->c->auto_actions - before, &s->page_actions[page]);
    if (named & 2u)
        page_annotations(s, t);
    if (named & 4u)
        associated_files(s, t, ft_associated_files);
}

} // namespace

// The pages written inline in a node's /Kids: each is checked as a page
// where it stands, once.
void scan_inline_pages(scan_state *s)
{
    for (const inline_page &ip : s->d->inline_pages) {
        const dict_text p(dict_text_at(ip.text, 0));
        if (!p)
            continue;
        const span t = text_span(p.get());
        work_add(work_texts_copied, 1);
        work_add(work_bytes_copied, (uint64_t)t.n);
        automatic_actions(s, t, ft_page_aa, 0);
        page_annotations(s, t);
        associated_files(s, t, ft_associated_files);
    }
}

// A page listed many times is read once; each later visit adds what the
// first one showed it adds every time.
void scan_page(scan_state *s, int64_t page)
{
    page_repeat *r = s->repeats && page >= 0 && page <= s->d->max_num ? &s->repeats[page] : nullptr;
    if (r && r->actions != 0) {
        if (r->actions > 1) {
            if (finding *x = note(s, fk_auto_action, (int32_t)(r->actions - 1), ft_page_aa, page))
                x->again = true;
        }
        if (r->files > 0) {
            if (finding *x = note(s, fk_embedded_file, r->files, ft_annotation, page))
                x->again = true;
        }
        return;
    }
    int32_t actions = s->c->auto_actions;
    s->every_time = 0;
    scan_page_text(s, page);
    if (r) {
        r->actions = (uint32_t)(s->c->auto_actions - actions) + 1;
        r->files = s->every_time > INT32_MAX ? INT32_MAX : (int32_t)s->every_time;
    }
}

} // namespace quarlen
