// The state of one scan, shared by its parts: the catalog's checks, the
// pages' and annotations' checks, the sweep over every object and the
// judging of definitions the loader set aside (walk.h is the scan's own:
// no other layer sees it).
#ifndef QUARLEN_SCAN_WALK_H
#define QUARLEN_SCAN_WALK_H

#include <cstring>

#include "base/base.h"
#include "base/growable.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "scan/scan.h"

namespace quarlen {

// What a page adds when it is met again: its automatic actions, and the
// attachments that count every time (without a usable file specification).
// Everything else a page gives is a flag, or a file specification already
// marked on the first visit.
struct page_repeat {
    uint32_t actions; // 1 + what the page added; 0: not scanned yet
    int32_t files;
};

// An annotation met again adds only its attachment that counts each time:
// annot_unseen, then annot_adds_none or annot_adds_file.
enum : uint8_t { annot_unseen = 0, annot_adds_none = 1, annot_adds_file = 2 };

struct scan_state {
    const doc *d;
    scan_counts *c;
    unsigned char *tree_marks; // may be null when memory ran out
    unsigned char *spec_marks; // may be null when memory ran out
    page_repeat *repeats;      // by page number; null: every visit is scanned
    int64_t every_time;        // attachments of the current page that count each visit
    bool copy_texts;           // annotations copied, never read in place
    bool plain;                // nothing remembered: every sighting read again
    // By object number, made when first needed (null before, or without
    // memory, when every sighting is read again with the same result):
    unsigned char *annot_memo; // an annotation's annot_ state
    uint32_t *array_memo;      // an /Annots array object: 1 + what a listing adds, 0 unseen
    // The same by the place of the array's "[", for holders that run on
    // into one array, and where holders' arrays lie.
    ptr_map array_places;
    held_places places;
    // Pages, and annotations listed so far: objects nested in a page's (an
    // annotation's) dictionary that are pages (annotations) themselves are
    // read in their own right, not again as part of the outer text.
    unsigned char *page_marks;
    unsigned char *listed_marks;
    ref_vec annots;            // the current page's annotations, all of them
    span_vec inline_annots;    // and those written inline in its list
    // Only while set-aside definitions are to be judged (else null): per
    // number, the most automatic actions one of its definitions gave as a
    // page (-1: not a page), and whether it was judged as an annotation.
    uint32_t *page_actions;
    unsigned char *annot_marks;
    // Annotations' automatic triggers: counted once per annotation object
    // (the marks, by number), however many lists name it, and once per
    // annotation written inline; added to the automatic actions at the end,
    // so that a page listed again adds only its own.
    int64_t annot_triggers;
    unsigned char *trigger_marks;
    int64_t aside_budget; // dictionary bytes set-aside definitions may still be read for
    name_finder aside_finder; // for those past the budget, once needed
    bool aside_finder_ready;
    int64_t refs[max_af_refs];
    // Null but for a report of findings: then every count added and every
    // flag set is recorded, with where it was found.
    findings *f;
    int32_t page_index; // the page being read, -1 outside the page list
    bool in_aside;      // a definition the loader set aside is being read
};

// The slot of object n in a table by number that is made on first use;
// null when n is outside the table or there is no memory for it. A spare
// table only saves work; without a counted one the report could differ,
// and the failure fails the scan.
template <class T>
T *memo_slot(scan_state *s, T *&table, int64_t n, unsigned char fill, growth how = growth::spare)
{
    if (s->plain || n < 1 || n > s->d->max_num)
        return nullptr;
    if (!table) {
        // A table of zeros comes zeroed: the pages of numbers never marked
        // stay untouched (a file of a few objects numbered up to 8388607).
        size_t slots = (size_t)s->d->max_num + 1;
        if (fill == 0)
            table = (T *)(how == growth::spare ? mem_calloc_spare(slots, sizeof(T)) : mem_calloc(slots, sizeof(T)));
        else
            table = (T *)(how == growth::spare ? mem_malloc_spare(slots * sizeof(T)) : mem_malloc(slots * sizeof(T)));
        if (!table)
            return nullptr;
        if (fill != 0)
            memset(table, fill, slots * sizeof(T));
    }
    return &table[n];
}

// A dictionary text as the span of its bytes.
inline span text_span(const char *t) { return {t, (int64_t)strlen(t)}; }

// ---- counting (tally.cpp) ---------------------------------------------------

void add_count(int32_t *count, int64_t v);
void add_to(scan_counts *c, uint8_t kind, int64_t n);
finding *record(scan_state *s, uint8_t kind, int64_t n, uint8_t trigger, int64_t object);
finding *note(scan_state *s, uint8_t kind, int64_t n, uint8_t trigger, int64_t object);
int32_t beyond(int32_t shown, uint32_t *slot);
void count_spec(scan_state *s, int64_t n, uint8_t trigger);

// ---- the catalog (catalog_checks.cpp) ---------------------------------------

// Whether t names k as a reader reads it: a name token, never bytes in a
// string or a comment.
bool names(span t, key k);
// The automatic actions of a catalog or a page.
void automatic_actions(scan_state *s, span t, uint8_t trigger, int64_t object);
// The file specifications of the /AF a reader takes from t.
void associated_files(scan_state *s, span k, uint8_t trigger);
// What one definition of the catalog's number shows, as a catalog.
void catalog_checks(scan_state *s, span t);

// ---- annotations (annot_checks.cpp) ----------------------------------------

// The format and calculate triggers of the form's fields that no page lists.
void form_field_triggers(scan_state *s);
// What the annotation object e shows, and its triggers.
void annotation_checks(scan_state *s, const obj_entry *e);
// A page's /Annots list at a into s->annots; inline ones checked in place.
void read_annots(scan_state *s, span t, int64_t a);
// Annotation n, read once however often it is listed.
void scan_annotation(scan_state *s, int64_t n);
// Every /Annots list of a page's text.
void page_annotations(scan_state *s, span t);

// ---- pages (page_checks.cpp) ------------------------------------------------

void scan_page(scan_state *s, int64_t page);
void scan_inline_pages(scan_state *s);

// ---- every object (object_sweep.cpp) ----------------------------------------

void scan_sweep(scan_state *s);

// ---- definitions set aside (set_aside.cpp) ----------------------------------

void scan_catalogs(scan_state *s);
void scan_aside_parts(scan_state *s);

} // namespace quarlen

#endif
