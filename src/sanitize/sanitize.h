// Sanitizing and rewriting: decides per object number whether it is written
// with an edited dictionary, as an empty dictionary or as the input has it,
// and writes the new file.
#ifndef QUARLEN_SANITIZE_SANITIZE_H
#define QUARLEN_SANITIZE_SANITIZE_H

#include <cstdint>

namespace quarlen {

struct doc;

// 1 when the whole output was written, 0 on failure (message set).
int sanitize_run(const char *in_path, const char *out_path, int mode);

// 1 when the value of the first /key of text holds JavaScript.
int value_holds_js(const doc *d, const char *text, const char *key);

// The edit steps; repl_text and blank have max_num + 1 slots.
void edit_catalog(const doc *d, int mode, char **repl_text);
void edit_pages(const doc *d, int mode, char **repl_text, unsigned char *blank);
void sweep_objects(const doc *d, int mode, unsigned char *blank);
int write_output(const doc *d, char **repl_text, const unsigned char *blank,
                 const char *out_path);

// Growing output buffer; a NUL is kept at buf[len].
struct outbuf {
    char *buf;
    uint64_t len;
    uint64_t cap;
    int failed; // an append was refused: the output is incomplete
};

void buf_bytes(outbuf *b, const void *bytes, uint64_t n);

} // namespace quarlen

#endif
