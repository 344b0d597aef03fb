// The document model: the file's bytes, the table of objects found in them,
// the decoded object-stream blocks, catalog, Info and the page list, and the
// accessors through which every stage above the loader reads an object's
// bytes. The loader's stages fill it; nothing here reads a file.
#ifndef QUARLEN_MODEL_MODEL_H
#define QUARLEN_MODEL_MODEL_H

#include <cstdint>

#include "base/growable.h"
#include "base/owner.h"
#include "lex/kwlist.h"
#include "lex/lex.h"

namespace quarlen {

struct file_keywords;

// One object found in the file or inside an object stream. Offsets are into
// doc.data; -1 means absent. A file may have millions of these, more than
// its own bytes when its objects are small, so the record is kept to 72
// bytes: a stream's keyword and data start and a member's text are never
// held by the same entry and share their room (in_objstm says which one is
// there), and where the body ends past its endobj keyword is computed
// (obj_end_off), not stored.
struct obj_entry {
    int64_t num;           // object number, > 0
    int64_t hdr_off;       // first digit of the header; -1 from object streams
    int64_t dict_off;      // the "<" opening the dictionary
    union {
        struct {                   // an object of the file (in_objstm 0)
            int64_t stream_kw_off; // the stream keyword
            int64_t data_off;      // first byte of stream data
        };
        struct {                   // an object-stream member (in_objstm 1)
            const char *text;      // its bytes in an arena block
            int64_t text_len;
        };
    };
    int64_t data_end;   // one past the last byte of stream data
    int64_t endobj_off; // end of the body: endobj, or just past a cut ">>"
    // The ">>" that closes the dictionary, searched over the rest of the
    // file when the object was found (for an object-stream member: in its
    // text, as an offset into it), or dict_never_closes. Any other value
    // (above all -1 and 0, as in records made by hand) means "not known".
    int64_t dict_close;
    // The generation number of the header (0 from object streams); one
    // beyond 32 bits is kept as INT32_MAX, as invalid as it was. The small
    // fields come last so that the record packs without holes.
    int32_t gen;
    uint8_t has_stream;
    uint8_t in_objstm;
};

// Six bytes past endobj_off (past the endobj keyword; past the cut ">>" by
// as much), or -1 when the body has no end.
inline int64_t obj_end_off(const obj_entry *e) { return e->endobj_off >= 0 ? e->endobj_off + 6 : -1; }

// obj_entry.dict_close of a dictionary whose ">>" is nowhere in the file.
const int64_t dict_never_closes = -2;

// The table of entries, held by value: a growable array (base/growable.h)
// from 128 entries, doubling, whose failed growth counts. `index`, when
// present, maps an object number to the position of its first entry; it
// is built once the table is final and makes lookups constant time.
struct objvec : growable<obj_entry, int32_t, 128> {
    int32_t *index;      // index[n]: 1 + first position with num n, or 0
    int64_t index_slots; // numbers 0 .. index_slots-1 are covered
};

// The page object numbers in document order, from 64, doubling.
using pagevec = growable<int64_t, int32_t, 64>;

// The blocks that hold decoded object streams, owned by the doc; the list
// grows from 4, doubling.
struct arena : growable<void *, int32_t, 4> {};

// A page dictionary written inline in a /Kids array, which readers show as
// a page of its own: the node whose array holds it, and its bytes (in the
// file, or in the node's object-stream text).
struct inline_page {
    int64_t node;
    span text;
};
using inline_pagevec = growable<inline_page, int64_t, 16>;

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
    // The pages written inline in a node's /Kids, in the order met.
    inline_pagevec inline_pages;
    // The page-tree nodes the walk entered, the top one first: with the
    // catalog and the pages, what a sanitize never empties.
    pagevec nodes;
    // The definitions selection set aside (earlier or later ones of a
    // number, object-stream ones of a number the file defines): they stand
    // in objs' storage right behind its count (set_aside_defs). Only the
    // scan reads them; nothing writes them.
    int32_t set_aside;
    // While the file loads: the keyword lists its stages share, or null
    // when each stage builds its own.
    const file_keywords *keywords;
    // What the judges of the layers above found an object to hold, one
    // word per object number (rules.h says what the bits mean), so that an
    // object named by many referrers is read once per document however
    // often it is named. Made on first use (null before, or without
    // memory: every sighting is judged again, with the same answer) and
    // freed with the document; the judges read only the input's bytes, which
    // never change while the document lives.
    mutable uint64_t *verdicts;
};

// An entry with every offset absent (-1), no stream and no text, its
// bytes zeroed first, padding included, so that equal entries are equal
// bytes.
obj_entry blank_entry();
// An object-stream member numbered num whose text is the NUL-terminated
// text (which must outlive the entry): how a text that stands for an
// object (a sanitize's decision, say) is read as that object.
obj_entry member_entry(int64_t num, const char *text);
// Gives an empty table room for cap entries at once, in a block of huge
// pages, so that the entries pushed land in memory that is cheap to fault
// in and is never moved by a growth. Only a hint: without the memory the
// table grows as usual, to the same entries.
void objvec_reserve(objvec *vec, int32_t cap);
// Gives the unused room of a final table back (the table lives until the
// document is freed, beside everything a sanitize makes); kept as it is
// when the allocator will not move it.
void objvec_shrink(objvec *vec);
// A new block of size bytes, listed in the arena; null, with the arena as
// it was, when the block or the list's growth cannot be had.
void *arena_alloc(struct arena *a, int64_t size);
// Releases the most recently allocated block (a failed decode attempt).
void arena_free_last(struct arena *a);
// Gives the unused tail of the most recent block back; returns the block,
// which may have moved.
void *arena_shrink_last(struct arena *a, int64_t size);
void doc_free(doc *d);

// Frees a loaded document on every way out of the scope that loaded it:
//     doc d;
//     if (doc_load(path, &d) != 0) return 0;
//     doc_guard free_d(&d);
// (doc_free of a document that holds nothing is harmless.)
struct doc_guard {
    doc *d;
    explicit doc_guard(doc *held) : d(held) {}
    ~doc_guard() { doc_free(d); }
    doc_guard(const doc_guard &) = delete;
    doc_guard &operator=(const doc_guard &) = delete;
};

// The definitions selection set aside, as a range.
struct entry_range {
    const obj_entry *first;
    int32_t count;
    const obj_entry *begin() const { return first; }
    const obj_entry *end() const { return first + count; }
};
inline entry_range set_aside_defs(const doc *d)
{
    return {d->objs.items ? d->objs.items + d->objs.count : nullptr, d->objs.items ? d->set_aside : 0};
}

// The first entry whose num is n, or null.
const obj_entry *objs_find(const objvec *objs, int64_t n);
// Builds objs->index for numbers up to max_num; without memory lookups stay
// linear scans with the same result.
void objvec_build_index(objvec *objs, int64_t max_num);
// The same index made in a block of `slots` int32s (at least max_num + 1),
// all zero, that the caller hands over and the table then owns: a table by
// number the caller is done with and has cleared where it wrote is memory
// already faulted in where it matters, and untouched elsewhere.
void objvec_build_index_in(objvec *objs, int64_t max_num, int32_t *block, int64_t slots);
void objvec_drop_index(objvec *objs);

// The explicit stack of a depth-first walk over object references (page
// tree, name trees), so that deep trees cannot exhaust the call stack:
// every open node's kid numbers one after another in `nums`, and per open
// node where its kids start, how many there are and which one is next.
struct ref_frame {
    int64_t first, count, next;
};
struct ref_stack {
    growable<int64_t, int64_t, 64> nums; // count: numbers in open frames
    growable<ref_frame, int64_t, 64> frames; // count: the depth
};
// Room for n more numbers at nums.end(); false without memory.
bool ref_stack_reserve(ref_stack *st, int64_t n);
// Opens a frame over the `count` numbers written at nums.end().
bool ref_stack_open(ref_stack *st, int64_t count);
// The top frame's next number, or -1 after closing an exhausted frame
// (*was_empty tells whether it had no numbers at all).
int64_t ref_stack_next(ref_stack *st, bool *was_empty);
void ref_stack_free(ref_stack *st);

// ---- an object's bytes ------------------------------------------------
//
// The rule: above the loader's building stages (discover, streams, prune,
// objstm and select set the fields), nothing but this layer reads an
// obj_entry's offsets or its text; every other reader asks for one of the
// spans below, each with its end rule stated here once. A span with a null
// p means the object has no such bytes.

// An object-stream member's whole text; null for an object of the file and
// for a member without text.
inline span member_text(const obj_entry *e)
{
    if (!e || !e->in_objstm || !e->text)
        return {nullptr, 0};
    return {e->text, e->text_len};
}
// A file object's bytes from the "<" of its dictionary to the end of the
// file; null when it has no dictionary (and for members).
span obj_from_dict(const doc *d, const obj_entry *e);
// Where the object's dictionary must lie: from its "<" up to its stream
// keyword, else the end of its body (endobj_off), else the end of the file.
// A member: its whole text, unless that opens an array. Null for an object
// without dictionary.
span obj_head(const doc *d, const obj_entry *e);
// The dictionary itself, "<<" to the ">>" that balances it inside
// obj_head (for a member: at the start of its text). Null when the object
// has none or it does not close there.
span obj_dict(const doc *d, const obj_entry *e);
// The bytes the writer copies for an object without a stream: from its
// dictionary's "<" (without one, from the first byte after the header's obj
// keyword and the PDF white space after it) to the end of its body
// (endobj_off, else the end of the file). A member: its whole text. Empty,
// not null, when the object has a header but nothing follows it.
span obj_body(const doc *d, const obj_entry *e);
// Everything the writer may take from the input for the object: a member's
// whole text; a stream's bytes from its dictionary's "<" to the end of its
// data; otherwise obj_body. Null for a member without text; empty, not
// null, when nothing follows the header.
span obj_copied(const doc *d, const obj_entry *e);
// The object's bytes from its dictionary (without one, from its header) to
// just past its endobj keyword (obj_end_off, else the end of the file). A
// member: its whole text. Null when empty.
span obj_extent(const doc *d, const obj_entry *e);
// A stream's data, when its bounds lie inside the file; null otherwise.
inline span obj_stream_data(const doc *d, const obj_entry *e)
{
    if (e->in_objstm || e->data_off < 0 || e->data_end < e->data_off || e->data_end > d->size)
        return {nullptr, 0};
    return {d->data + e->data_off, e->data_end - e->data_off};
}
// How long the object is, as a bound on what it can list: a member's text
// length, or a file object's bytes from its header to its endobj (0 when
// that is not known).
int64_t obj_length(const obj_entry *e);

// Just past the ">>" of the dictionary that opens an object-stream member's
// text, or -1 when it opens none or it never closes.
int64_t member_dict_end(const obj_entry *e);
// A dictionary text a scope asked for (get_obj_dict_text, dict_text_at,
// dict_text_copy, value_dict_text...) and holds: freed on every way out
// of the scope, or handed on with release() to whatever takes it over.
using dict_text = mem_owner<char>;
// A new dictionary text (lex.h) of obj_dict, or null.
char *get_obj_dict_text(const doc *d, const obj_entry *entry);
// The dictionary text of a file object with every object nested in it
// whose number `marks` holds (found by its "N G obj" header inside the
// dictionary, its own dictionary closing there too) replaced by " N G R ",
// the outermost ones first. Null when no such object is nested (or there
// is no memory for the text), when the text is obj_dict's as it stands.
// The caller must read the objects taken out in their own right.
char *obj_own_dict_text(const doc *d, const obj_entry *e, const unsigned char *marks);
// The same; with plain set the objects are always found by a walk for the
// room and another for the bytes, copied through dict_text_copy (the
// reference that the one-walk form, which writes the text once, is
// checked against).
char *obj_own_dict_text_with(const doc *d, const obj_entry *e, const unsigned char *marks, bool plain);
// The same text lent instead of copied where that gives the same bytes: a
// text without NUL bytes is the object's own bytes, in the file or in its
// object stream's block. text[0 .. len) is the text; a lent one is only
// read and is not NUL-terminated. copy is what dict_text_return frees.
struct dict_text_ref {
    const char *text;
    int64_t len;
    char *copy;
};
inline span ref_span(const dict_text_ref &r) { return {r.text, r.len}; }
// False, with text null, when the object has no dictionary text (or there
// was no memory for a copy it needs).
bool dict_text_lend(const doc *d, const obj_entry *entry, dict_text_ref *r);
// The same, always with a copy: what dict_text_lend saves is checked
// against it.
bool dict_text_copied(const doc *d, const obj_entry *entry, dict_text_ref *r);
void dict_text_return(dict_text_ref *r);

// ---- the object view ------------------------------------------------------
//
// A value as a reader parses it, read lazily from its bytes: nothing is
// parsed until asked, and every answer comes with byte spans into the text
// the view was made on. A dictionary's entries are those of its own level,
// paired as dict_entries pairs them (lex.h): a name, then the one value
// after it; nested dictionaries and arrays are views of their own on
// demand (view_value); a reference is followed through the model
// (view_obj), under the loop and depth guard of a view_path.
//
// Cost: a call walks the view's own value once. Each own entry's value is
// stepped over once by the value skip, which reads nested bytes once, and
// each key's name is read once more to compare it; so each byte of the
// value is tokenized a bounded number of times per call, and the walk
// charges what it steps over to work_bytes_stepped. Nothing is kept
// between calls: a caller with many questions for one dictionary walks its
// entries once (view_entries) rather than asking dict_get for each key.

enum view_kind : uint8_t {
    vk_none,    // no value: the text ends, or a close or white space stands there
    vk_dict,    // "<<"
    vk_array,   // "["
    vk_name,    // "/"
    vk_string,  // a literal "(" or hex "<" string
    vk_number,  // digits, a sign or a point
    vk_ref,     // "N G R"
    vk_keyword, // true, false, null, or any other bare word
    vk_other,   // a byte that begins no value
};

struct obj_view {
    span t;         // the bytes the value lies in
    int64_t at;     // its first byte; t.n for vk_none
    view_kind kind;
};
// One own entry of a dictionary: the key's slash, the value's first byte
// and just past the value (dict_entry's fields, so that what takes an entry
// of the lexer's walk takes one of the view's), and these.
struct view_entry : dict_entry {
    int64_t key_end; // just past the key's name, escapes included
    view_kind kind;  // the value's kind
};

// The value that starts at `at` in t, white space and comments before it
// skipped.
obj_view view_at(span t, int64_t at);
// The kind of the value whose first byte is at v (no white space skipped).
view_kind view_kind_at(span t, int64_t v);
// Whether the entry's key is k as a reader decodes it: the whole name.
bool view_key_is(span t, const view_entry &e, key k);
// The entry's key with its escapes decoded into buf (at most cap bytes, no
// NUL); the decoded length, which may exceed cap (the rest is not written).
int64_t view_key_decode(span t, const view_entry &e, char *buf, int64_t cap);
// The entry's value as a view of its own, for a nested dictionary or array.
inline obj_view view_value(span t, const view_entry &e) { return {t, e.value, e.kind}; }
// The object number a value names as the judges read one: the first
// integer of a value that begins with a digit (a reference; a bare
// number, which a reader does not follow, is read the same way, erring
// towards a look at the object), else -1.
int64_t view_ref_num(span t, int64_t v);

// The walk behind view_entries and dict_each: the view's next own entry.
struct view_walk {
    dict_entries w;
    bool started;
};
bool view_walk_begin(view_walk *w, const obj_view &v);
bool view_walk_next(view_walk *w, view_entry *e);
// Whether the walk that gave out reached the dictionary's ">>": where it
// did not, a reader may see entries the walk could not.
inline bool view_walk_closed(const view_walk *w) { return w->started && dict_entries_close_end(&w->w) >= 0; }

// Calls f(e) for each own entry of a dictionary view, in order, as long as
// f returns true. True when the walk reached the close; false when f
// stopped it, when the view is no dictionary, or when the text gave out.
template <class F> bool view_entries(const obj_view &v, F f)
{
    view_walk w;
    view_entry e;
    if (!view_walk_begin(&w, v))
        return false;
    while (view_walk_next(&w, &e))
        if (!f(e))
            return false;
    return view_walk_closed(&w);
}
// The same for the entries whose key is k: every occurrence of a repeated
// key, in order.
template <class F> bool dict_each(const obj_view &v, key k, F f)
{
    return view_entries(v, [&](const view_entry &e) { return !view_key_is(v.t, e, k) || f(e); });
}

// What a dictionary's own level says of a key.
struct dict_found {
    view_entry last; // the entry a reader takes of a repeated key: the last; key -1 when none
    int64_t first;   // the slash of its first occurrence, -1 when none
    int64_t count;   // how many own entries have the key
    bool closed;     // the walk reached the dictionary's ">>"
    bool found() const { return last.key >= 0; }
    bool repeats() const { return count > 1; }
};
// The key k among the view's own entries only: never one nested in a
// value, a string or a comment. dict_each gives every occurrence.
dict_found dict_get(const obj_view &v, key k);

// The walk behind array_each: the array view's next element.
struct array_walk {
    span t;
    int64_t pos; // where the next element is looked for; -1 once done
    bool closed; // the walk reached the "]"
};
bool array_walk_begin(array_walk *w, const obj_view &v);
bool array_walk_next(array_walk *w, obj_view *element);

// Calls f(element) for each element of an array view, a reference "N G R"
// one element, as long as f returns true. True when the walk reached the
// "]"; false when f stopped it, when the view is no array, or when an
// element or the array does not end inside the text. A byte that begins no
// value (a stray ")" or ">") is passed over, as a reader passes it.
template <class F> bool array_each(const obj_view &v, F f)
{
    array_walk w;
    obj_view el;
    if (!array_walk_begin(&w, v))
        return false;
    while (array_walk_next(&w, &el))
        if (!f(el))
            return false;
    return w.closed;
}

// The references a chain of views follows, open one inside the next: a
// number already open is a loop, and no chain goes deeper than
// max_view_depth. Every walk that follows references from view to view
// holds one path, so the guards are these two, stated once.
const int max_view_depth = 64;
struct view_path {
    int64_t open[max_view_depth];
    int depth = 0;
};
// Object n's dictionary as a view, its text lent (or copied where it needs
// decoding, dict_text_lend) for as long as the view_obj lives, n open on
// the path meanwhile. ok() is false, with an empty view, when n names no
// object with a dictionary text, when n is open already on the path (a
// loop) or the path is full.
class view_obj {
  public:
    view_obj(const doc *d, int64_t n, view_path *path = nullptr);
    ~view_obj();
    view_obj(const view_obj &) = delete;
    view_obj &operator=(const view_obj &) = delete;
    bool ok() const { return held; }
    obj_view v;

  private:
    dict_text_ref r;
    view_path *path;
    bool held;
};

// Answers "which of these names does an object's dictionary text name"
// for every object of a document in linear time overall, without copying
// the texts (see obj_names.cpp).
struct name_finder {
    name_keys set;
    int64_t budget; // bytes still to read object by object
    positions pos[32]; // per key, the slash offsets of its names in the file
    bool indexed, failed;
};
void name_finder_init(name_finder *f, const doc *d, const char *const *keys, int count);
void name_finder_free(name_finder *f);
// True with *found set; false when the object has no dictionary text. Where its
// dictionary's close is not known (records made by hand) the text is
// copied and searched, with the same answer.
bool obj_names(name_finder *f, const doc *d, const obj_entry *e, uint32_t *found);

// The numbers of the references in the array that follows the first /name
// of text[from ..], at most capacity of them, each an object that exists.
// A reference leads to obj_extent of the object it names.
int64_t collect_ref_list(const doc *d, span text, int64_t from, key name, int64_t *out,
                         int64_t capacity);
// A list of object numbers without a fixed room.
using ref_vec = growable<int64_t, int64_t, 64>;
// The same numbers, all of them, into vec (emptied first). -2 when the
// list could not grow to hold them (a failure that counts: the list is
// part of the document), else as collect_ref_list.
int64_t collect_ref_vec(const doc *d, span text, int64_t from, key name, ref_vec *vec);
// Spans of text, such as the inline dictionaries of an array.
using span_vec = growable<span, int64_t, 16>;
// A page's /Annots list (the first usable /Annots of text[from ..]) as a
// reader reads it: the references at the array's own level into vec, and
// its inline annotation dictionaries into inl (spans of text, or of the
// file's bytes for an array object); a nested array, dictionary or string
// is one element, and its digits or its "]" are not the list's. -2 when a
// list could not grow (a failure that counts), else the references' count
// or -1 when there is no usable list.
int64_t collect_annots(const doc *d, span text, int64_t from, ref_vec *vec, span_vec *inl);
// The number of the object that holds the array collect_ref_list would
// read, when the first usable /name of text[from ..] refers to one; 0 for
// an inline array or none. Lets a caller read an array shared by many
// dictionaries once.
int64_t ref_list_holder(const doc *d, span text, int64_t from, key name);

// Values by address, for what is remembered of bytes met through more than
// one object (an array that several holders' extents run into). Slots are
// made on first use; without memory a slot is null and the caller does
// the work again, with the same result; a counted map's failure counts,
// for callers whose output would differ.
struct ptr_map {
    struct slot {
        const void *key;
        uint64_t val;
    };
    slot *slots;
    int64_t cap, used;
    bool counted;
};
// The value of key (0 when new), or null without memory.
uint64_t *ptr_map_slot(ptr_map *m, const void *key);
void ptr_map_free(ptr_map *m);

// Where the array of the list held by object num starts (its "["), the
// place collect_ref_list reads it from; null when it holds none. Many
// holders whose extents run on to one end (bare headers before one array)
// are found by one walk of those bytes: places remembers, for each end, the
// stretch known to hold no "[" before the first one.
struct held_places {
    ptr_map by_end;
    growable<const char *, int64_t, 16, growth::spare> stretch; // pairs: from, "[" (or end)
};
const char *held_list_at(const doc *d, held_places *places, int64_t num);
void held_places_free(held_places *places);

} // namespace quarlen

#endif
