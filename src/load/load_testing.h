// The loader's reference forms and the pieces of its stages that the tests
// reach on their own. The pipeline runs the stages of load.h; the tests
// check them against these.
#ifndef QUARLEN_LOAD_LOAD_TESTING_H
#define QUARLEN_LOAD_LOAD_TESTING_H

#include <cstdint>

#include "model/model.h"

namespace quarlen {

// discover_trailer; with plain set, every classic trailer's range is
// searched on its own (the reference the indexed reading must match).
void discover_trailer_with(doc *d, bool plain);
// settle_catalog_info; with plain set, each object's range is searched on
// its own.
void settle_catalog_info_with(doc *d, bool plain);

// The first half of settle_streams (each stream's data end), and the
// plain quadratic form of the pruning that the indexed one must match (it
// is also what the pruning falls back to without memory).
void settle_stream_extents(doc *d);
void prune_objects_simple(doc *d);

// Page tree pieces.
// 1 for a page, 2 for a page-tree node, 0 otherwise: the first /Type at
// the top level of the object's head (model.h) that names /Page or /Pages.
int obj_type(const doc *d, const obj_entry *entry);
// The same, with the tokens of every text read: no text is passed over for
// lacking a "/T" or "/#" that a /Type name would begin with.
int obj_type_reading_every(const doc *d, const obj_entry *entry);
// Appends the pages below node num in document order; the pages appended,
// or -1 when the walk failed.
int64_t resolve_pages(const doc *d, int64_t num, pagevec *pages, unsigned char *visited);

} // namespace quarlen

#endif
