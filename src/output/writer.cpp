// The output writer: a fresh PDF 1.4 file. Every object of the table
// becomes a direct object, in ascending number order, followed by one
// classic cross-reference section and a trailer. Input bytes that several
// objects would copy are written once (shared.cpp; the objects that lose
// them are left out, as free entries), and a table that would
// be mostly free entries lists only the numbers written, so the output
// stays within the input's size, a few dozen bytes per object and the
// table. Each object keeps its
// generation number, so references copied unchanged from the input still
// name it. The output goes to its temporary file a piece at a time as it
// is made, so that it is never held whole in memory beside the input; a
// target that cannot be replaced gets it only once it is whole. Either
// way it is put in place only when the run that made it says so
// (out_made_commit), once it has read it back.
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "base/work.h"
#include "model/model.h"
#include "output/output.h"
#include "output/output_testing.h"

namespace quarlen {

namespace {

// Version line, then a comment of four bytes above 0x7F that marks the
// file as binary for transfer programs.
const char header[] = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";

const uint64_t max_output = 1ull << 30;

// The whole output, near enough: the input (bodies and data are copied
// from it, each byte at most once) and the decoded object-stream members
// written whole, with per object a header line and endobj and per number a
// cross-reference entry.
uint64_t output_size_estimate(const doc *d, const unsigned char *shared, uint64_t per_object)
{
    uint64_t total = (uint64_t)d->size + 512 + 20 * (uint64_t)(d->max_num + 1);
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        total += per_object;
        span member = member_text(e);
        if (member.n > 0 && !(shared && shared[i]))
            total += (uint64_t)member.n;
    }
    return total < max_output ? total : max_output;
}

// Bytes the buffer will need to hold a whole output, near enough to
// allocate once in the common case: the estimate, generous per object,
// less the stream data that go out by reference.
uint64_t output_estimate(const doc *d, const unsigned char *shared)
{
    uint64_t total = output_size_estimate(d, shared, 64);
    uint64_t referenced = 0;
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        span data = e->has_stream && !(shared && shared[i]) ? obj_stream_data(d, e) : span{nullptr, 0};
        if ((uint64_t)data.n >= out_ref_min)
            referenced += (uint64_t)data.n;
    }
    return referenced < total ? total - referenced : 0;
}

// "N G obj\n", followed by the `tail_len` bytes of `tail` (a whole short
// body, or nothing) in the same append: a file of millions of tiny objects
// makes this the writer's most frequent step.
void append_obj_line(outbuf *b, int64_t num, int64_t gen, const char *tail = "", size_t tail_len = 0)
{
    char line[64];
    char *p = put_dec(line, num);
    *p++ = ' ';
    p = put_dec(p, gen);
    const char kw[] = " obj\n";
    for (const char *k = kw; *k; k++)
        *p++ = *k;
    if (tail_len <= (size_t)(line + sizeof line - p)) {
        memcpy(p, tail, tail_len);
        p += tail_len;
        tail_len = 0;
    }
    buf_bytes(b, line, (uint64_t)(p - line));
    if (tail_len > 0)
        buf_bytes(b, tail, tail_len); // too long to go with the line
}

// One 20-byte cross-reference entry: ten digits of offset, a space, five
// digits of generation, a space, n or f, a space and LF.
void append_xref_entry(outbuf *b, int64_t offset, int64_t gen, char kind)
{
    char entry[20];
    put_digits(entry, 10, (uint64_t)offset);
    entry[10] = ' ';
    put_digits(entry + 11, 5, (uint64_t)gen);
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

// The output being made and where it goes: the buffer, the reference list
// and the sink are the caller's out_made, which frees them and abandons an
// uncommitted sink (its temporary file removed, the target left as it
// was) however the write ends.
struct writer {
    outbuf &b;
    out_refs &r;
    sink_owner &sink;
    bool streams = false;       // pieces go out as the buffer fills
    bool write_failed = false;  // a piece could not be written
    unsigned long failures = 0; // the allocator's failure count at the start

    explicit writer(out_made *m) : b(m->b), r(m->r), sink(m->sink) {}
    writer(const writer &) = delete;
    writer &operator=(const writer &) = delete;
};

// Buffer bytes that make a piece; the buffer starts with room for a piece
// and the largest objects that usually follow it.
const uint64_t piece = 1u << 20;
const uint64_t piece_room = 4u << 20;

// The output is held back once it could not be made as decided: nothing
// more is written then, and the temporary file is removed in the end.
bool spoiled(const writer *w)
{
    return w->b.failed || out_pos(&w->b, &w->r) >= max_output || mem_failures() != w->failures;
}

void write_piece(writer *w)
{
    if (!w->streams || w->b.len < piece)
        return;
    if (spoiled(w)) {
        w->b.failed = 1; // stop copying; the outcome is already known
        return;
    }
    if (sink_write(w->sink.get(), &w->b, &w->r)) {
        out_written(&w->b, &w->r);
    } else {
        w->write_failed = true;
        w->b.failed = 1;
    }
}

// Which entry is written for each number: the table's own index, or, when
// the load could not hold one, the same map made here, so that no number
// is looked up by a walk over the table. The output offsets are then kept
// by table position, one per object written rather than one per number,
// which a file of a few objects numbered up to 8388607 would make a table
// of 32 MiB of which almost nothing is used.
struct numbering {
    const int32_t *pos = nullptr; // pos[n]: 1 + the entry written for n, or 0
    mem_owner<int32_t[]> own;     // pos when the table has no index
    mem_owner<uint32_t[]> offsets; // by table position, or not_written
    int64_t written = 0;          // numbers that have an object
    int64_t top = 0;              // the highest number written, or 0
};

// The offset of an object left out: one whose bytes another object keeps
// (shared.cpp), other than the catalog. A reader takes a number without an
// object as null, which is all such an object could be; writing each as
// "N 0 obj null endobj" would make a file of a million tiny headers that
// run to one endobj three times its size.
const uint32_t not_written = UINT32_MAX;

// The table position of the object written for n, or -1.
int32_t written_pos(const numbering *m, int64_t n)
{
    int32_t p = m->pos[n] - 1;
    return p >= 0 && m->offsets[p] != not_written ? p : -1;
}

bool numbering_make(const doc *d, numbering *m)
{
    const objvec *objs = &d->objs;
    size_t slots = (size_t)d->max_num + 1;
    if (objs->index && objs->index_slots == (int64_t)slots) {
        m->pos = objs->index;
    } else {
        m->own.reset((int32_t *)mem_calloc(slots, sizeof(int32_t)));
        if (!m->own)
            return false;
        // Backwards, so that the first entry with a number wins, as a
        // lookup finds it.
        for (int32_t i = objs->count - 1; i >= 0; i--) {
            int64_t n = objs->items[i].num;
            if (n >= 0 && n <= d->max_num)
                m->own[n] = i + 1;
        }
        m->pos = m->own.get();
    }
    m->offsets.reset((uint32_t *)mem_malloc(((size_t)objs->count + 1) * sizeof(uint32_t)));
    return (bool)m->offsets;
}

} // namespace

// The first number from n up to last that has an object, or last + 1.
// Numbers without one are passed over eight at a time: a file of a few
// objects numbered up to 8388607 is mostly such numbers.
int64_t next_present(const int32_t *pos, int64_t n, int64_t last)
{
    if (n <= last && pos[n] != 0)
        return n; // the common case where numbers are dense
    while (last + 1 - n >= 8) {
        uint64_t words[4];
        memcpy(words, pos + n, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) != 0)
            break; // not all 0
        n += 8;
    }
    while (n <= last && pos[n] == 0)
        n++;
    return n;
}

namespace {

void append_objects(writer *w, const doc *d, const decisions &dec, const unsigned char *shared, numbering *m)
{
    for (int64_t n = next_present(m->pos, 1, d->max_num); n <= d->max_num;
         n = next_present(m->pos, n + 1, d->max_num)) {
        int32_t p = m->pos[n] - 1;
        const obj_entry *e = &d->objs.items[p];
        const bool lost = shared && shared[p];
        if (lost && n != d->root) {
            m->offsets[p] = not_written;
            continue;
        }
        // The output never reaches 1 GiB, so its offsets fit in 32 bits;
        // one that would not is never written, since the output then fails.
        m->offsets[p] = (uint32_t)out_pos(&w->b, &w->r);
        m->written++;
        m->top = n;
        if (lost) {
            // The catalog's number stays an object, as null: a loader
            // that finds no object at all for /Root looks for a catalog
            // elsewhere, one that finds null reports none, and the copy
            // is read back as the input's catalog left it.
            const char null_body[] = "null\nendobj\n";
            append_obj_line(&w->b, n, out_gen(e), null_body, sizeof null_body - 1);
        } else {
            append_obj_line(&w->b, n, out_gen(e));
            append_body(&w->b, &w->r, d, e, dec.text_of(n), dec.mark_of(n));
        }
        write_piece(w);
    }
}

// Free entries beyond this many, when they also outnumber the objects
// written, make the table list only what is there: below it they cost at
// most 20 KiB, and above it a table of every number would be mostly free
// entries (a file of a few objects numbered up to 8388607 would get
// 168 MB of them).
const int64_t max_free_entries = 1024;

bool xref_in_runs(const numbering *m)
{
    int64_t free_entries = m->top - m->written;
    return free_entries > max_free_entries && free_entries > m->written;
}

// One subsection: its first number and count, then one entry per number.
void append_xref_run(writer *w, const doc *d, const numbering *m, int64_t first, int64_t count)
{
    char line[48];
    char *q = put_dec(line, first);
    *q++ = ' ';
    q = put_dec(q, count);
    *q++ = '\n';
    buf_bytes(&w->b, line, (uint64_t)(q - line));
    for (int64_t n = first; n < first + count; n++) {
        int32_t p = n == 0 ? -1 : written_pos(m, n);
        if (p >= 0)
            append_xref_entry(&w->b, m->offsets[p], out_gen(&d->objs.items[p]), 'n');
        else
            append_xref_entry(&w->b, 0, 65535, 'f');
        write_piece(w);
    }
}

// The table as subsections of the numbers written, one per run of
// consecutive numbers; object 0, the head of the free list, opens the
// first, together with the run from 1 when there is one.
void append_xref_runs(writer *w, const doc *d, const numbering *m)
{
    const int32_t *pos = m->pos;
    int64_t n = 1;
    while (n <= m->top && written_pos(m, n) >= 0)
        n++;
    append_xref_run(w, d, m, 0, n);
    while (n <= m->top) {
        n = next_present(pos, n, m->top);
        while (n <= m->top && written_pos(m, n) < 0)
            n = next_present(pos, n + 1, m->top);
        int64_t first = n;
        while (n <= m->top && written_pos(m, n) >= 0)
            n++;
        if (n > first)
            append_xref_run(w, d, m, first, n - first);
    }
}

void append_xref_and_trailer(writer *w, const doc *d, const numbering *m)
{
    outbuf *b = &w->b;
    int64_t xref_off = (int64_t)out_pos(b, &w->r);
    buf_str(b, "xref\n");
    if (xref_in_runs(m))
        append_xref_runs(w, d, m);
    else
        append_xref_run(w, d, m, 0, m->top + 1);
    // Up to the highest number written: objects left out at the top of
    // the numbers would leave /Size above the table's last entry.
    buf_str(b, "trailer\n<< /Size ");
    buf_dec(b, m->top + 1);
    append_trailer_ref(b, d, " /Root ", d->root);
    if (d->info > 0 && d->info <= m->top && written_pos(m, d->info) >= 0)
        append_trailer_ref(b, d, " /Info ", d->info);
    buf_str(b, " >>\nstartxref\n");
    buf_dec(b, xref_off);
    buf_str(b, "\n%%EOF\n");
}

} // namespace

out_made::~out_made()
{
    mem_free(b.buf);
    r.release();
}

int write_output_made(const doc *d, const decisions &dec, const char *out_path, out_made *made)
{
    if (d->max_num < 0) {
        set_error("out of memory");
        return 0;
    }
    writer w(made);
    w.failures = mem_failures();
    numbering m;
    if (!numbering_make(d, &m)) {
        set_error("out of memory");
        return 0;
    }
    mem_owner<unsigned char[]> shared;
    if (!shared_stretches(d, dec, &shared)) {
        set_error("out of memory");
        return 0;
    }
    w.sink.reset(sink_open(out_path));
    if (!w.sink)
        return 0;
    w.streams = sink_streams(w.sink.get());

    buf_reserve(&w.b, w.streams ? piece_room : output_estimate(d, shared.get()));
    if (w.streams)
        sink_expect(w.sink.get(), output_size_estimate(d, shared.get(), 16));
    buf_bytes(&w.b, header, sizeof header - 1);
    append_objects(&w, d, dec, shared.get(), &m);
    append_xref_and_trailer(&w, d, &m);
    made->size = out_pos(&w.b, &w.r);
    work_add(work_bytes_written, made->size);

    // The output, with a NUL after it, is held to the buffer's 1 GiB bound
    // also when much of it is referenced or already written. A stream
    // dictionary that could not be copied or given its length would make
    // the output differ from the one the edits decided: it is not put in
    // place then either. A piece that could not be written spoils it too.
    if (w.write_failed) {
        set_error("short write on output file %s", out_path);
        return 0;
    }
    if (spoiled(&w) || !w.b.buf) {
        set_error("out of memory");
        return 0;
    }
    if (!w.streams)
        return 1; // held whole, with references into d, until it is committed
    // The rest goes to the file now, so that nothing of the output points
    // into d any more: the document can be freed before the file is read
    // back.
    if (!sink_write(w.sink.get(), &w.b, &w.r)) {
        set_error("short write on output file %s", out_path);
        return 0;
    }
    out_written(&w.b, &w.r);
    out_made_drop(made);
    return 1;
}

void out_made_drop(out_made *m)
{
    mem_free(m->b.buf);
    m->b.buf = nullptr;
    m->b.len = m->b.cap = 0;
    m->r.release();
    m->r.total = 0;
}

size_t out_made_read(void *ctx, char *to, uint64_t from, size_t want)
{
    const out_made *m = (const out_made *)ctx;
    if (from > m->size || want > m->size - from)
        return 0;
    if (sink_streams(m->sink.get()))
        return sink_read(m->sink.get(), to, from, want);
    // Held: the buffer's bytes with each referenced piece standing before
    // the buffer byte it names, walked as segments of the output in order.
    size_t got = 0;
    uint64_t pos = 0; // output offset of the segment's first byte
    auto take = [&](const char *seg, uint64_t n) {
        uint64_t want_at = from + got;
        if (got < want && want_at < pos + n) {
            uint64_t skip = want_at - pos; // the segments before ended at or before want_at
            uint64_t k = n - skip < want - got ? n - skip : want - got;
            memcpy(to + got, seg + skip, (size_t)k);
            got += (size_t)k;
        }
        pos += n;
    };
    uint64_t at = 0;
    for (int64_t i = 0; i < m->r.count && got < want; i++) {
        const out_ref *x = &m->r.items[i];
        take(m->b.buf + at, x->at - at);
        take(x->bytes, x->n);
        at = x->at;
    }
    take(m->b.buf + at, m->b.len - at);
    return got;
}

int out_made_commit(out_made *m, const char *whole)
{
    outbuf view = {};
    out_refs none = {};
    const outbuf *b = &m->b;
    const out_refs *r = &m->r;
    if (whole && !sink_streams(m->sink.get())) {
        view.buf = const_cast<char *>(whole); // only read
        view.len = m->size;
        b = &view;
        r = &none;
    }
    return sink_commit(m->sink.release(), b, r);
}

int write_output(const doc *d, const decisions &dec, const char *out_path)
{
    out_made m;
    if (!write_output_made(d, dec, out_path, &m))
        return 0;
    return out_made_commit(&m, nullptr);
}

} // namespace quarlen
