// Sanitizing and rewriting: decides per object number whether it is written
// with an edited dictionary, as an empty dictionary or as the input has it,
// and writes the new file.
#ifndef QUARLEN_SANITIZE_SANITIZE_H
#define QUARLEN_SANITIZE_SANITIZE_H

#include <cstdint>

namespace quarlen {

struct doc;
struct obj_entry;

// 1 when the whole output was written, 0 on failure (message set).
int sanitize_run(const char *in_path, const char *out_path, int mode);

// 1 when the value of the first /key of text holds JavaScript.
int value_holds_js(const doc *d, const char *text, const char *key);

// The edit steps; repl_text and blank have max_num + 1 slots.
void edit_catalog(const doc *d, int mode, char **repl_text);
void edit_pages(const doc *d, int mode, char **repl_text, unsigned char *blank);
// The same; with plain set, a page listed several times is edited at every
// listing and every annotation's text is copied and edited (the reference
// for editing a page once and copying only the annotations that change).
void edit_pages_with(const doc *d, int mode, char **repl_text, unsigned char *blank, bool plain);
void sweep_objects(const doc *d, int mode, unsigned char *blank);
int write_output(const doc *d, char **repl_text, const unsigned char *blank,
                 const char *out_path);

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

struct out_refs {
    out_ref *items;
    int64_t count;
    int64_t capacity;
    uint64_t total; // bytes referenced so far
};

// ---- pieces shared by the writer's files ------------------------------

// Gives an empty outbuf its first block, sized for about `want` bytes
// (at least 1 MiB, at most the 1 GiB limit).
void buf_reserve(outbuf *b, uint64_t want);
// Appends a NUL-terminated text, or a number in decimal.
void buf_str(outbuf *b, const char *text);
void buf_dec(outbuf *b, int64_t v);
// Writes v in decimal at p (at most 20 bytes, no NUL); returns the end.
char *put_dec(char *p, int64_t v);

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
void append_body(outbuf *b, out_refs *r, const doc *d, const obj_entry *e, const char *repl, int blanked);

// The generation number an entry is written with: its header's, when that
// is a valid one (0 to 65535), else 0.
int64_t out_gen(const obj_entry *e);

// Stores text as the replacement of object n, freeing any older one; a
// number outside 1 .. max_num frees text instead.
void repl_store(const doc *d, char **repl_text, int64_t n, char *text);

// Where the output goes, without destroying what was at the path on
// failure. A regular file (or a new name) is replaced by a temporary file
// beside it, renamed over it once complete; the output may be written to
// that file piece by piece as it is made. Any other target (a pipe, a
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

} // namespace quarlen

#endif
