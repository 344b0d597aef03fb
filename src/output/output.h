// The output: a growing buffer with large stream data spliced in by
// reference, the writer that lays out a whole PDF file from a document and
// the per-object decisions of a sanitize, and the sink that puts the file in
// place without destroying what was there.
#ifndef QUARLEN_OUTPUT_OUTPUT_H
#define QUARLEN_OUTPUT_OUTPUT_H

#include <cstdint>
#include <memory>

#include "base/growable.h"
#include "base/owner.h"
#include "model/model.h"

namespace quarlen {

// What the writer does with object n. A stream that keeps its data with an
// edited dictionary (a content stream, an appearance, an image whose
// dictionary named something a mode removes) has its text written as the
// stream's dictionary, with its real /Length, and its data after it; every
// other object with a text is written as its text alone.
enum : unsigned char {
    BLANK_NONE = 0,
    BLANK_EMPTY = 1,     // written as "<< >>" unless it has a text
    BLANK_KEEP_DATA = 2, // a stream whose text is its dictionary
};

// A sanitize's decisions, one per object number 0 .. last: as the input
// has it, a text of its own (the input's with some entries cut), or
// empty, with BLANK_KEEP_DATA for a stream whose text is its dictionary.
// A text wins over an empty mark. The texts are owned here, each freed
// when replaced and all with the record. Made without memory, ok() is
// false (the failure counted) and every question answers "as the input".
struct decisions {
    explicit decisions(int64_t last);
    ~decisions();
    decisions(const decisions &) = delete;
    decisions &operator=(const decisions &) = delete;

    // False also once a store or a mark could not get its page (the
    // failure counted): the text or mark is lost.
    bool ok() const { return tables() && !lost_; }
    int64_t last() const { return last_; }
    // Takes text as n's, freeing an older one (null drops it); a number
    // outside 1 .. last frees text instead. A text goes through the store
    // filter first, when one is set.
    void store(int64_t n, char *text);
    // A step every text stored from now on takes before it is kept (the
    // sanitize's cuts that hold for every object whatever the edit):
    // fn(ctx, n, text) gives the text to keep, text itself or a new one
    // with text freed. Null sets none.
    using store_filter = char *(*)(void *ctx, int64_t n, char *text);
    void filter_stores(store_filter fn, void *ctx)
    {
        filter_ = fn;
        filter_ctx_ = ctx;
    }
    // n's text, or null: none stored, or n outside the table.
    const char *text_of(int64_t n) const
    {
        char **page = in(n) ? text_pages_[n >> page_bits] : nullptr;
        return page ? page[n & page_mask] : nullptr;
    }
    // Sets n's mark (BLANK_*); a number outside the table is passed over.
    void mark(int64_t n, unsigned char m);
    unsigned char mark_of(int64_t n) const
    {
        unsigned char *page = in(n) ? mark_pages_[n >> page_bits] : nullptr;
        return page ? page[n & page_mask] : (unsigned char)BLANK_NONE;
    }
    bool emptied(int64_t n) const { return mark_of(n) == BLANK_EMPTY; }
    bool keeps_data(int64_t n) const { return mark_of(n) == BLANK_KEEP_DATA; }
    // Whether n is written from the input's bytes (its own, or a text made
    // from them) rather than as "<< >>".
    bool copies_input(int64_t n) const { return text_of(n) || !mark_of(n); }
    // The first number from n up to last that has a text, or last + 1.
    // Empty slots, nearly all of a table by number, are passed over eight
    // at a time.
    int64_t next_stored(int64_t n) const;

  private:
    // The numbers may be sparse up to the largest a file may use, so the
    // texts and marks are kept in pages of numbers, each made when the
    // first text or mark falls in it: a file of few objects costs by its
    // objects, not by its largest number.
    static constexpr int page_bits = 10;
    static constexpr int64_t page_mask = ((int64_t)1 << page_bits) - 1;
    bool tables() const { return text_pages_ && mark_pages_; }
    bool in(int64_t n) const { return n >= 0 && n <= last_ && tables(); }
    int64_t last_;
    int64_t pages_; // pages in each table: last_ / page size + 1
    mem_owner<char **[]> text_pages_;
    mem_owner<unsigned char *[]> mark_pages_;
    bool lost_ = false;
    store_filter filter_ = nullptr;
    void *filter_ctx_ = nullptr;
};

// Writes the whole output file: objects 1 to max_num as dec decides
// (max_num + 1 slots). 1 when written, 0 on failure (message set).
int write_output(const doc *d, const decisions &dec, const char *out_path);

struct out_made;
// The same without putting the output in place: on 1 the whole output is
// made and held by *m, in its temporary file (nothing of it pointing into
// d any more, so d may be freed) or, for a target written only whole,
// in m's buffer and references into d. The caller reads it back
// (out_made_read), then commits it or lets m abandon it, leaving the
// target as it was. 0 on failure (message set), the sink abandoned with m.
int write_output_made(const doc *d, const decisions &dec, const char *out_path, out_made *m);
// Puts a made output in place: 1, or 0 with the message set. A target
// written only whole gets the m->size bytes at whole when that is given
// (the output read back, so that m's own bytes could be dropped first),
// else m's bytes.
int out_made_commit(out_made *m, const char *whole);
// The load's piece reader (load.h's piece_reader) over a made output, ctx
// being the out_made: the bytes at [from, from + want), from the file or
// from what m holds; fewer when they cannot be read.
size_t out_made_read(void *ctx, char *to, uint64_t from, size_t want);
// Frees m's buffer and references (once its bytes were read back, for a
// target written only whole; the output's size stays known).
void out_made_drop(out_made *m);


// Growing output buffer; a NUL is kept at buf[len].
struct outbuf {
    char *buf;
    uint64_t len;
    uint64_t cap;
    int failed;       // an append was refused: the output is incomplete
    uint64_t flushed; // bytes of the buffer already written out
};

void buf_bytes(outbuf *b, const void *bytes, uint64_t n);

// Large stream data go to the file straight from where they lie in memory
// instead of through the buffer: each reference stands in the output just
// before the buffer byte at `at`.
struct out_ref {
    uint64_t at;
    const char *bytes;
    uint64_t n;
};

// Stream data shorter than this are copied: a piece of the final write of
// their own would cost more.
inline constexpr uint64_t out_ref_min = 16u << 10;

// The list grows from 64, doubling; its growth is spare, since data that
// cannot be noted are copied instead, to the same bytes.
struct out_refs : growable<out_ref, int64_t, 64, growth::spare> {
    uint64_t total; // bytes referenced so far
};

// ---- pieces shared by the writer's files ------------------------------

// Gives an empty outbuf its first block, sized for about `want` bytes
// (at least 1 MiB, at most the 1 GiB limit).
void buf_reserve(outbuf *b, uint64_t want);
// Appends a NUL-terminated text, or a number in decimal.
void buf_str(outbuf *b, const char *text);
void buf_dec(outbuf *b, int64_t v);
// Appends n bytes at p: by reference when they are large and the list can
// grow, otherwise copied into b. The bytes must outlive the write.
void out_data(outbuf *b, out_refs *r, const char *p, uint64_t n);
// Output bytes so far: the buffer's and the referenced ones, written out
// or not.
uint64_t out_pos(const outbuf *b, const out_refs *r);
// Empties b and r once their bytes have been written out; positions go on.
void out_written(outbuf *b, out_refs *r);

// Appends the body of entry e (everything after its "N G obj" line):
// the replacement text when repl is not null, else an empty dictionary
// when blanked, else the input's own bytes.
// A stream with BLANK_KEEP_DATA keeps its data after its replacement.
void append_body(outbuf *b, out_refs *r, const doc *d, const obj_entry *e, const char *repl, int blanked);

// Which objects are written as null because their input bytes overlap
// those of an object kept whole (shared.cpp states the rule): on return
// *shared is null when none is, else one byte per table position, 1 for
// null. False, with the allocator's failure counted, without memory.
bool shared_stretches(const doc *d, const decisions &dec, mem_owner<unsigned char[]> *shared);

// The generation number an entry is written with: its header's, when that
// is a valid one (0 to 65535), else 0. A cross-reference entry has five
// digits for the generation, and PDF allows no more than 65535; anything
// else was never a usable number.
inline int64_t out_gen(const obj_entry *e)
{
    if (!e || e->gen < 0 || e->gen > 65535)
        return 0;
    return e->gen;
}

// Where the output goes, without destroying what was at the path on
// failure. A regular file (or a new name) is replaced by a temporary file
// beside it (unnamed where the file system allows), put in its place once
// complete and, when it replaces a file, flushed to disk first; the output
// may be written to that file piece by piece as it is made. Any other target (a pipe, a
// device) is written only once the whole output is made, so nothing
// incomplete ever reaches it.
struct out_sink;
// Null with the message set when the path cannot be written.
out_sink *sink_open(const char *path);
// True when pieces may be written before the output is complete.
bool sink_streams(const out_sink *s);
// Tells a streaming sink about how many bytes the output will have.
void sink_expect(out_sink *s, uint64_t bytes);
// Writes b's bytes with r's spliced in; false after any failed write.
bool sink_write(out_sink *s, const outbuf *b, const out_refs *r);
// Writes what is left in b and r and puts the output in place: 1, or 0
// with the message set. Frees s either way.
int sink_commit(out_sink *s, const outbuf *b, const out_refs *r);
// Gives up: the temporary file is removed and the target left as it was.
void sink_abandon(out_sink *s);
// Reads want bytes at from back from a streaming sink's file: how many it
// read (want, unless the file is shorter or cannot be read).
size_t sink_read(const out_sink *s, char *to, uint64_t from, size_t want);

// An open sink that is abandoned on every way out of its scope unless it
// was committed: sink_commit(owner.release(), b, r).
struct sink_abandoner {
    void operator()(out_sink *s) const { sink_abandon(s); }
};
using sink_owner = std::unique_ptr<out_sink, sink_abandoner>;

// A whole output, made and not yet in place (write_output_made). Freed
// with its buffer and references, and its sink abandoned, unless it was
// committed.
struct out_made {
    outbuf b = {};
    out_refs r = {};
    sink_owner sink;
    uint64_t size = 0; // bytes of the whole output

    out_made() = default;
    ~out_made();
    out_made(const out_made &) = delete;
    out_made &operator=(const out_made &) = delete;
};

} // namespace quarlen

#endif
