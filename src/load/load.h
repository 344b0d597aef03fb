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
// The same over size bytes in memory, which the document copies into a
// buffer of its own as a file is read, so that every stage, the keyword
// pass and every allocation of the load are those of a file with these
// bytes; the messages call the input `name`. A copy rather than a loan:
// the document then always owns its bytes, and doc_free has one rule.
int doc_load_buffer(const char *bytes, int64_t size, const char *name, doc *d);
// The same over size bytes that get hands over piece by piece, as a file
// is read: get(ctx, to, from, want) puts up to want bytes of the input from
// offset from at to and says how many it put; fewer than asked for ends the
// load as a read error. How a sanitize reads its own output back, from the
// file it has not yet put in place or from the bytes it holds for a pipe.
using piece_reader = size_t (*)(void *ctx, char *to, uint64_t from, size_t want);
int doc_load_pieces(piece_reader get, void *ctx, int64_t size, const char *name, doc *d);

// ---- the loader's stages, in the order doc_load runs them ----------------

void discover_trailer(doc *d);
void discover_objects(doc *d);
void settle_streams(doc *d);
void expand_object_streams(doc *d);
// False when memory for its indexes runs out: the document is left as it
// was, and the load fails.
bool select_objects(doc *d);
// Whether the document is encrypted: marked so as it was read, or any
// /Encrypt in its bytes followed by a reference or a dictionary.
bool is_encrypted(const doc *d);
void settle_catalog_info(doc *d);
void read_page_tree(doc *d);
// A node's /Kids array as the page tree reads it, element by element, so
// that the edits of pages written inline find the ones the tree found.
struct kids_cursor {
    span t;
    int64_t p;
    int64_t budget; // bytes inline dictionaries may still take (kids_begin: no bound)
};
enum kid_kind { kid_end, kid_number, kid_dict, kid_open_dict };
// Places c at the first element of the first /Kids array of t; false when
// t has none.
bool kids_begin(span t, kids_cursor *c);
// The next element: kid_number (a reference or bare number, *n as read),
// kid_dict (a dictionary written inline, its bytes [*from, *to)),
// kid_open_dict (one that never closes, or not within the budget, after
// which nothing more is read) or kid_end at the "]" or the text's end. Any
// other byte is passed over.
int kids_next(kids_cursor *c, int64_t *n, int64_t *from, int64_t *to);

// The second half of settle_streams: drops streams without endobj and
// headers that lie inside another stream's data.
void prune_objects(doc *d);

// True when the entry is an object-stream container: a file entry with a
// stream whose dictionary names /ObjStm.
bool is_objstm_container(const doc *d, const obj_entry *e);
// The same, remembering the last answer for heads that end where this one
// does (load/head_memo.h): entries asked in file order read a head shared
// by many of them once.
struct head_memo;
bool is_objstm_container(const doc *d, const obj_entry *e, head_memo *memo);

} // namespace quarlen

#endif
