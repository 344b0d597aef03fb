// The body of one written object: what follows its "N G obj" line, up to
// and including the endobj line. A replacement text wins over a blank, and
// both win over the input's bytes; a stream that keeps its data gets a
// /Length that states the number of data bytes actually written.
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"
#include "model/model.h"
#include "output/output.h"

namespace quarlen {

namespace {

const char endobj_line[] = "\nendobj\n";

// The stream dictionary without its own Length entries' first occurrence,
// and with the real data length added before the close. An indirect Length
// goes with it: the object it named is still written, unchanged.
void append_stream_dict(outbuf *b, const doc *d, const obj_entry *e, const char *repl, int64_t n)
{
    // The dictionary as a value walked over the rest of the file, or the
    // edited one a sanitize gave.
    char *t = nullptr;
    if (repl) {
        t = dict_text_copy({repl, (int64_t)strlen(repl)});
    } else {
        span from = obj_from_dict(d, e);
        t = from.p ? dict_text_at(from, 0) : nullptr;
    }
    if (!t) {
        buf_str(b, "<< >>");
        return;
    }
    strip_dict_entry(t, "Length");
    const char prefix[] = " /Length ";
    char add[32]; // the prefix and at most 20 digits
    memcpy(add, prefix, sizeof prefix - 1);
    *put_dec(add + sizeof prefix - 1, n) = '\0';
    t = dict_append_before_close(t, add);
    buf_str(b, t);
    mem_free(t);
}

void append_stream(outbuf *b, out_refs *r, const doc *d, const obj_entry *e, const char *repl)
{
    // Stream data bounds are trusted only when they lie inside the file.
    span data = obj_stream_data(d, e);
    append_stream_dict(b, d, e, repl, data.n);
    buf_str(b, "\nstream\n");
    if (data.n > 0)
        out_data(b, r, data.p, (uint64_t)data.n);
    buf_str(b, "\nendstream\nendobj\n");
}

// The input's bytes of the body, white space before endobj included.
void append_plain(outbuf *b, const doc *d, const obj_entry *e)
{
    span body = obj_body(d, e);
    if (body.n > 0)
        buf_bytes(b, body.p, (uint64_t)body.n);
    buf_str(b, endobj_line);
}

} // namespace

void append_body(outbuf *b, out_refs *r, const doc *d, const obj_entry *e, const char *repl, int blanked)
{
    if (repl && blanked == BLANK_KEEP_DATA && e->has_stream && !e->in_objstm) {
        append_stream(b, r, d, e, repl);
    } else if (repl) {
        buf_str(b, repl);
        buf_str(b, endobj_line);
    } else if (blanked) {
        buf_str(b, "<< >>\nendobj\n");
    } else if (e->in_objstm) {
        span member = member_text(e);
        if (member.n > 0)
            buf_bytes(b, member.p, (uint64_t)member.n);
        buf_str(b, endobj_line);
    } else if (e->has_stream) {
        append_stream(b, r, d, e, nullptr);
    } else {
        append_plain(b, d, e);
    }
}

} // namespace quarlen
