// The output writer: a fresh PDF 1.4 file built whole in memory. Every
// object of the table becomes a direct object, in ascending number order,
// followed by one classic cross-reference section and a trailer. Each
// object keeps its generation number, so references copied unchanged from
// the input still name it.
#include "api/api.h"
#include "load/load.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// Version line, then a comment of four bytes above 0x7F that marks the
// file as binary for transfer programs.
const char header[] = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";

const uint64_t max_output = 1ull << 30;

// Bytes the buffer will need, near enough to allocate once in the common
// case: the file and the decoded object-stream members (bodies are copied
// from them) less the stream data that go out by reference, a header line
// and endobj per object, and one cross-reference entry per number.
uint64_t output_estimate(const doc *d)
{
    uint64_t total = (uint64_t)d->size + 512;
    uint64_t referenced = 0;
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        total += 64;
        if (e->in_objstm && e->text_len > 0)
            total += (uint64_t)e->text_len;
        if (e->has_stream && e->data_off >= 0 && (uint64_t)(e->data_end - e->data_off) >= out_ref_min)
            referenced += (uint64_t)(e->data_end - e->data_off);
    }
    total = referenced < total ? total - referenced : 0;
    return total + 20 * (uint64_t)(d->max_num + 1);
}

// "N G obj\n"
void append_obj_line(outbuf *b, int64_t num, int64_t gen)
{
    char line[64];
    char *p = put_dec(line, num);
    *p++ = ' ';
    p = put_dec(p, gen);
    const char kw[] = " obj\n";
    for (const char *k = kw; *k; k++)
        *p++ = *k;
    buf_bytes(b, line, (uint64_t)(p - line));
}

// One 20-byte cross-reference entry: ten digits of offset, a space, five
// digits of generation, a space, n or f, a space and LF.
void append_xref_entry(outbuf *b, int64_t offset, int64_t gen, char kind)
{
    char entry[20];
    uint64_t v = (uint64_t)offset;
    for (int i = 9; i >= 0; i--, v /= 10)
        entry[i] = (char)('0' + v % 10);
    entry[10] = ' ';
    v = (uint64_t)gen;
    for (int i = 15; i >= 11; i--, v /= 10)
        entry[i] = (char)('0' + v % 10);
    entry[16] = ' ';
    entry[17] = kind;
    entry[18] = ' ';
    entry[19] = '\n';
    buf_bytes(b, entry, sizeof entry);
}

// " /Key N G R", with the generation of N's entry (0 when it has none).
void append_trailer_ref(outbuf *b, const doc *d, const char *key, int64_t num)
{
    buf_str(b, key);
    buf_dec(b, num);
    buf_str(b, " ");
    buf_dec(b, out_gen(objs_find(&d->objs, num)));
    buf_str(b, " R");
}

void append_objects(outbuf *b, out_refs *r, const doc *d, char **repl_text,
                    const unsigned char *blank, int64_t *out_offsets)
{
    for (int64_t n = 1; n <= d->max_num; n++) {
        const obj_entry *e = objs_find(&d->objs, n);
        if (!e)
            continue;
        out_offsets[n] = (int64_t)out_pos(b, r);
        append_obj_line(b, n, out_gen(e));
        append_body(b, r, d, e, repl_text[n], blank[n]);
    }
}

void append_xref_and_trailer(outbuf *b, const out_refs *r, const doc *d,
                             const int64_t *out_offsets)
{
    int64_t xref_off = (int64_t)out_pos(b, r);
    buf_str(b, "xref\n0 ");
    buf_dec(b, d->max_num + 1);
    buf_str(b, "\n0000000000 65535 f \n");
    for (int64_t n = 1; n <= d->max_num; n++) {
        if (out_offsets[n] >= 0)
            append_xref_entry(b, out_offsets[n], out_gen(objs_find(&d->objs, n)), 'n');
        else
            append_xref_entry(b, 0, 65535, 'f');
    }
    buf_str(b, "trailer\n<< /Size ");
    buf_dec(b, d->max_num + 1);
    append_trailer_ref(b, d, " /Root ", d->root);
    if (d->info > 0 && d->info <= d->max_num && out_offsets[d->info] >= 0)
        append_trailer_ref(b, d, " /Info ", d->info);
    buf_str(b, " >>\nstartxref\n");
    buf_dec(b, xref_off);
    buf_str(b, "\n%%EOF\n");
}

} // namespace

int write_output(const doc *d, char **repl_text, const unsigned char *blank,
                 const char *out_path)
{
    if (d->max_num < 0) {
        set_error("out of memory");
        return 0;
    }
    unsigned long failures = mem_failures();
    size_t slots = (size_t)d->max_num + 1;
    int64_t *out_offsets = (int64_t *)mem_malloc(slots * sizeof(int64_t));
    if (!out_offsets) {
        set_error("out of memory");
        return 0;
    }
    for (size_t i = 0; i < slots; i++)
        out_offsets[i] = -1;

    outbuf b = {};
    out_refs r = {};
    buf_reserve(&b, output_estimate(d));
    buf_bytes(&b, header, sizeof header - 1);
    append_objects(&b, &r, d, repl_text, blank, out_offsets);
    append_xref_and_trailer(&b, &r, d, out_offsets);

    int ok = 0;
    // The output, with a NUL after it, is held to the buffer's 1 GiB bound
    // also when much of it is referenced. A stream dictionary that could not
    // be copied or given its length would make the output differ from the
    // one the edits decided: none is written then either.
    if (b.failed || !b.buf || out_pos(&b, &r) >= max_output || mem_failures() != failures)
        set_error("out of memory");
    else
        ok = write_output_file(out_path, &b, &r);
    mem_free(b.buf);
    mem_free(r.items);
    mem_free(out_offsets);
    return ok;
}

} // namespace quarlen
