// The body of one written object: what follows its "N G obj" line, up to
// and including the endobj line. A replacement text wins over a blank, and
// both win over the input's bytes; a stream that keeps its data gets a
// /Length that states the number of data bytes actually written.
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
void append_stream_dict(outbuf *b, const doc *d, const obj_entry *e, int64_t n)
{
    int64_t at = e->dict_off;
    char *t = nullptr;
    if (at >= 0 && at + 1 < d->size && d->data[at] == '<' && d->data[at + 1] == '<')
        t = dict_text_at(d->data, d->size, at);
    if (!t) {
        buf_str(b, "<< >>");
        return;
    }
    strip_dict_entry(t, "Length");
    char add[32] = " /Length "; // the prefix and at most 20 digits
    *put_dec(add + 9, n) = '\0';
    t = dict_append_before_close(t, add);
    buf_str(b, t);
    mem_free(t);
}

// Stream data bounds, trusted only when they lie inside the file.
int64_t stream_data_len(const doc *d, const obj_entry *e)
{
    if (e->data_off < 0 || e->data_end < e->data_off || e->data_end > d->size)
        return 0;
    return e->data_end - e->data_off;
}

void append_stream(outbuf *b, out_refs *r, const doc *d, const obj_entry *e)
{
    int64_t n = stream_data_len(d, e);
    append_stream_dict(b, d, e, n);
    buf_str(b, "\nstream\n");
    if (n > 0)
        out_data(b, r, d->data + e->data_off, (uint64_t)n);
    buf_str(b, "\nendstream\nendobj\n");
}

// Where the body of an object without a dictionary starts: after the obj
// keyword of its own header and the white space that follows it.
int64_t plain_body_start(const doc *d, const obj_entry *e)
{
    if (e->dict_off >= 0)
        return e->dict_off;
    if (e->hdr_off < 0)
        return d->size;
    int64_t kw = find_kw(d->data, d->size, e->hdr_off, "obj");
    if (kw < 0)
        return d->size;
    return skip_ws(d->data, kw + 3, d->size);
}

// The input's bytes from the body's start up to its endobj, white space
// before endobj included.
void append_plain(outbuf *b, const doc *d, const obj_entry *e)
{
    int64_t start = plain_body_start(d, e);
    int64_t end = e->endobj_off > 0 ? e->endobj_off : d->size;
    if (end > d->size)
        end = d->size;
    if (start < end)
        buf_bytes(b, d->data + start, (uint64_t)(end - start));
    buf_str(b, endobj_line);
}

} // namespace

void append_body(outbuf *b, out_refs *r, const doc *d, const obj_entry *e, const char *repl, int blanked)
{
    if (repl) {
        buf_str(b, repl);
        buf_str(b, endobj_line);
    } else if (blanked) {
        buf_str(b, "<< >>\nendobj\n");
    } else if (e->in_objstm) {
        if (e->text && e->text_len > 0)
            buf_bytes(b, e->text, (uint64_t)e->text_len);
        buf_str(b, endobj_line);
    } else if (e->has_stream) {
        append_stream(b, r, d, e);
    } else {
        append_plain(b, d, e);
    }
}

int64_t out_gen(const obj_entry *e)
{
    // A cross-reference entry has five digits for the generation, and PDF
    // allows no more than 65535; anything else was never a usable number.
    if (!e || e->gen < 0 || e->gen > 65535)
        return 0;
    return e->gen;
}

} // namespace quarlen
