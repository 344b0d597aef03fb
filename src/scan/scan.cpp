// The document scan: the catalog, then every page and its annotations, then
// a sweep over every object. Two mark arrays indexed by object number keep a
// file specification reached by several paths from being counted twice.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "scan/scan.h"
#include "scan/scan_testing.h"
#include "scan/walk.h"

namespace quarlen {

void scan_document(const doc *d, scan_counts *counts) { scan_document_with(d, counts, false); }

void scan_explain(const doc *d, scan_counts *counts, findings *f) { scan_document_with(d, counts, false, f); }

void scan_document_with(const doc *d, scan_counts *counts, bool plain, findings *f)
{
    memset(counts, 0, sizeof *counts);
    scan_state s;
    s.d = d;
    s.c = counts;
    s.f = f;
    s.page_index = -1;
    s.in_aside = false;
    s.tree_marks = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    s.spec_marks = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
    s.repeats = nullptr;
    s.copy_texts = plain;
    s.plain = plain;
    s.annot_memo = nullptr;
    s.array_memo = nullptr;
    s.array_places = {};
    s.places = {};
    s.page_marks = nullptr;
    s.listed_marks = nullptr;
    s.annots = {};
    s.inline_annots = {};
    for (int32_t i = 0; i < d->pages.count; i++) {
        unsigned char *m = memo_slot(&s, s.page_marks, d->pages.items[i], 0, growth::counted);
        if (m)
            *m = 1;
    }
    s.page_actions = nullptr;
    s.annot_marks = nullptr;
    s.annot_triggers = 0;
    s.trigger_marks = nullptr;
    s.aside_budget = d->size * 2 + (1 << 20);
    s.aside_finder_ready = false;
    if (d->pages.count > 1 && !plain) {
        s.repeats = (page_repeat *)mem_calloc_spare((size_t)d->max_num + 1, sizeof(page_repeat));
    }
    // Without these the set-aside definitions cannot be judged: the failed
    // allocation is counted, and the scan fails rather than answer for less.
    if (d->set_aside > 0) {
        s.page_actions = (uint32_t *)mem_calloc((size_t)d->max_num + 1, sizeof(uint32_t));
        s.annot_marks = (unsigned char *)mem_calloc((size_t)d->max_num + 1, 1);
        if (s.page_actions) {
            for (int64_t page : d->pages)
                if (page > 0 && page <= d->max_num)
                    s.page_actions[page] = 1; // a page that showed nothing yet
        }
    }
    scan_catalogs(&s);
    for (int32_t i = 0; i < d->pages.count; i++) {
        s.page_index = i;
        scan_page(&s, d->pages.items[i]);
    }
    s.page_index = -1;
    scan_inline_pages(&s);
    if (s.page_actions && s.annot_marks)
        scan_aside_parts(&s);
    form_field_triggers(&s);
    add_to(s.c, fk_auto_action, s.annot_triggers);
    scan_sweep(&s);
    mem_free(s.tree_marks);
    mem_free(s.trigger_marks);
    mem_free(s.spec_marks);
    mem_free(s.repeats);
    mem_free(s.annot_memo);
    mem_free(s.array_memo);
    ptr_map_free(&s.array_places);
    held_places_free(&s.places);
    mem_free(s.page_marks);
    mem_free(s.listed_marks);
    s.annots.release();
    s.inline_annots.release();
    mem_free(s.page_actions);
    mem_free(s.annot_marks);
    if (s.aside_finder_ready)
        name_finder_free(&s.aside_finder);
}

} // namespace quarlen
