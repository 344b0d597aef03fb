// Document loading: doc_load, which runs the loader's stages over a file and
// fills the document model (model/model.h), and the stages themselves.
#ifndef QUARLEN_LOAD_LOAD_H
#define QUARLEN_LOAD_LOAD_H

#include <cstdint>

#include "model/model.h"

namespace quarlen {

// Loads the file at path into *d. 0 on success (the caller then calls
// doc_free), -1 on failure with the message set and nothing left allocated.
int doc_load(const char *path, doc *d);

// ---- the loader's stages, in the order doc_load runs them ----------------

void discover_trailer(doc *d);
// The same; with plain set, every classic trailer's range is searched on
// its own (the reference the indexed reading must match).
void discover_trailer_with(doc *d, bool plain);
void discover_objects(doc *d);
void settle_streams(doc *d);
void expand_object_streams(doc *d);
void select_objects(doc *d);
int is_encrypted(const doc *d);
void settle_catalog_info(doc *d);
// The same; with plain set, each object's range is searched on its own.
void settle_catalog_info_with(doc *d, bool plain);
void read_page_tree(doc *d);

// Page tree pieces, exposed for tests.
// 1 for a page, 2 for a page-tree node, 0 otherwise: the first /Type at
// the top level of the object's head (model.h) that names /Page or /Pages.
int obj_type(const doc *d, const obj_entry *entry);
// Appends the pages below node num in document order; the pages appended,
// or -1 when the walk failed.
int64_t resolve_pages(const doc *d, int64_t num, pagevec *pages, unsigned char *visited);

// The two halves of settle_streams, and the plain quadratic form of the
// pruning that the indexed one must match.
void settle_stream_extents(doc *d);
void prune_objects(doc *d);
void prune_objects_simple(doc *d);

// True when the entry is an object-stream container: a file entry with a
// stream whose dictionary names /ObjStm.
bool is_objstm_container(const doc *d, const obj_entry *e);

} // namespace quarlen

#endif
