// Document loading: the document model (the file bytes, the table of objects
// found in them, the decoded object-stream blocks, catalog, Info and the page
// list) and doc_load, which runs the loader's stages over a file.
#ifndef QUARLEN_LOAD_LOAD_H
#define QUARLEN_LOAD_LOAD_H

#include <cstdint>

namespace quarlen {

struct file_keywords;

// One object found in the file or inside an object stream. Offsets are into
// doc.data; -1 means absent.
struct obj_entry {
    int64_t num;           // object number, > 0
    int64_t hdr_off;       // first digit of the header; -1 from object streams
    int64_t dict_off;      // the "<" opening the dictionary
    int64_t stream_kw_off; // the stream keyword
    int64_t data_off;      // first byte of stream data
    int64_t data_end;      // one past the last byte of stream data
    int64_t endobj_off;    // end of the body: endobj, or just past a cut ">>"
    int64_t end_off;       // endobj_off + 6
    const char *text; // object-stream member: its bytes in an arena block
    int64_t text_len;
    // The ">>" that closes the dictionary, searched over the rest of the
    // file when the object was found (for an object-stream member: in its
    // text, as an offset into it), or dict_never_closes. Any other value
    // (above all -1 and 0, as in records made by hand) means "not known".
    int64_t dict_close;
    // The generation number of the header (0 from object streams); one
    // beyond 32 bits is kept as INT32_MAX, as invalid as it was. The small
    // fields come last so that the record, of which a file may have
    // millions, packs into 96 bytes.
    int32_t gen;
    uint8_t has_stream;
    uint8_t in_objstm;
};

// obj_entry.dict_close of a dictionary whose ">>" is nowhere in the file.
const int64_t dict_never_closes = -2;

// Growable table of entries, held by value. `index`, when present, maps an
// object number to the position of its first entry; it is built once the
// table is final and makes lookups constant time.
struct objvec {
    obj_entry *items;
    int32_t count;
    int32_t capacity;
    int32_t *index;      // index[n]: first position with num n, or -1
    int64_t index_slots; // numbers 0 .. index_slots-1 are covered
};

struct pagevec {
    int64_t *items;
    int32_t count;
    int32_t capacity;
};

// The blocks that hold decoded object streams; owned by the doc.
struct arena {
    void **items;
    int32_t count;
    int32_t capacity;
};

struct doc {
    char *data;
    int64_t size;
    int64_t trailer_root;
    int64_t trailer_info;
    int32_t encrypted;
    objvec objs;
    struct arena arena;
    int64_t max_num;
    int64_t root;
    int64_t info;
    pagevec pages;
    // While the file loads: the keyword lists its stages share, or null
    // when each stage builds its own.
    const file_keywords *keywords;
};

// An entry with every offset absent (-1), no stream and no text, its
// bytes zeroed first, padding included, so that equal entries are equal
// bytes.
obj_entry blank_entry();
// Appends; when growth fails the append is dropped and the table kept.
void objvec_push(objvec *vec, const obj_entry *entry);
// Gives an empty table room for cap entries at once, in a block of huge
// pages, so that the entries pushed land in memory that is cheap to fault
// in and is never moved by a growth. Only a hint: without the memory the
// table grows as usual, to the same entries.
void objvec_reserve(objvec *vec, int32_t cap);
// Gives the unused room of a final table back (the table lives until the
// document is freed, beside everything a sanitize makes); kept as it is
// when the allocator will not move it.
void objvec_shrink(objvec *vec);
void pagevec_push(pagevec *vec, int64_t number);
void *arena_alloc(struct arena *a, int64_t size);
// Releases the most recently allocated block (a failed decode attempt).
void arena_free_last(struct arena *a);
// Gives the unused tail of the most recent block back; returns the block,
// which may have moved.
void *arena_shrink_last(struct arena *a, int64_t size);
void doc_free(doc *d);

// The first entry whose num is n, or null.
const obj_entry *objs_find(const objvec *objs, int64_t n);
// Builds objs->index for numbers up to max_num; without memory lookups stay
// linear scans with the same result.
void objvec_build_index(objvec *objs, int64_t max_num);
void objvec_drop_index(objvec *objs);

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

// The explicit stack of a depth-first walk over object references (page
// tree, name trees), so that deep trees cannot exhaust the call stack:
// every open node's kid numbers one after another in `nums`, and per open
// node where its kids start, how many there are and which one is next.
struct ref_frame {
    int64_t first, count, next;
};
struct ref_stack {
    int64_t *nums;
    int64_t nums_len, nums_cap;
    ref_frame *frames;
    int64_t depth, frames_cap;
};
// Room for n more numbers at nums + nums_len; false without memory.
bool ref_stack_reserve(ref_stack *st, int64_t n);
// Opens a frame over the `count` numbers written at nums + nums_len.
bool ref_stack_open(ref_stack *st, int64_t count);
// The top frame's next number, or -1 after closing an exhausted frame
// (*was_empty tells whether it had no numbers at all).
int64_t ref_stack_next(ref_stack *st, bool *was_empty);
void ref_stack_free(ref_stack *st);

// Page tree pieces, exposed for tests.
int obj_type(const char *data, int64_t size, const obj_entry *entry,
             const char *text, int64_t text_len);
int64_t resolve_pages(const char *data, int64_t size, const objvec *objs,
                      int64_t num, int64_t max_num, pagevec *pages,
                      unsigned char *visited);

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
