// The load driver: reads the whole file (or copies a caller's bytes) into
// the document's buffer, piece by piece with the keyword pass, and runs the
// stages in their fixed order. A failed load leaves nothing allocated.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base.h"
#include "lex/kwlist.h"
#include "load/load.h"

namespace quarlen {

namespace {

void clear_doc(doc *d)
{
    memset(d, 0, sizeof *d);
    d->trailer_root = -1;
    d->trailer_info = -1;
    d->root = -1;
}

// Bytes read at a time: the keyword pass looks at each piece while it is
// still in the processor's nearest large cache (half a MiB per core on
// the machines we measure), not after the next piece has pushed it out.
const size_t read_piece = 256u << 10;

// Fills buf with its size bytes, a piece at a time, through
// get(to, from, want), which puts up to want bytes of the input from offset
// from at to and returns how many it put; makes the keyword lists on the
// way. False, with the lists freed, when the input ends early.
template <class Get>
bool fill_whole(char *buf, size_t size, file_keywords *kw, Get get)
{
    keyword_census c;
    census_start(&c, kw, {buf, (int64_t)size});
    size_t got = 0;
    while (got < size) {
        size_t want = size - got < read_piece ? size - got : read_piece;
        size_t n = get(buf + got, got, want);
        got += n;
        if (n != want)
            break;
        census_feed(&c, (int64_t)got);
    }
    census_finish(&c);
    if (got == size)
        return true;
    file_keywords_free(kw);
    return false;
}

bool read_whole(FILE *f, char *buf, size_t size, file_keywords *kw)
{
    return fill_whole(buf, size, kw,
                      [f](char *to, size_t, size_t want) { return fread(to, 1, want, f); });
}

// Opens path for reading. A plain open of a named pipe waits for a writer,
// for ever when none comes, so a pipe left among the files to check (an
// unpacked archive can hold one) would hang the call. Opened without
// waiting, a pipe cannot be sized and ends as an empty input. The reads
// themselves wait as usual: the flag is cleared once the file is open.
FILE *open_input(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

// Reads the file into d->data, with the keyword lists of its bytes. 0 on
// success; -1 with the message set and nothing kept.
int read_file(const char *path, doc *d, file_keywords *kw)
{
    FILE *f = open_input(path);
    if (!f) {
        set_error("cannot open %s", path);
        return -1;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size < 1 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        set_error("empty input file: %s", path);
        return -1;
    }
    // A directory opens and reports a meaningless size; it can never be
    // read whole, so no buffer is asked for.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(f);
        set_error("read error on %s", path);
        return -1;
    }
    // A buffer the process cannot have is no fault of the file: the
    // caller is told so, and may try again with more memory.
    d->data = (char *)mem_malloc_huge((size_t)size);
    if (!d->data) {
        fclose(f);
        set_error("out of memory");
        return -1;
    }
    if (!read_whole(f, d->data, (size_t)size, kw)) {
        fclose(f);
        mem_free(d->data);
        d->data = nullptr;
        set_error("read error on %s", path);
        return -1;
    }
    fclose(f);
    d->size = size;
    return 0;
}

// The loader's stages over the bytes in d->data, in their fixed order, with
// the keyword lists the input pass made; they are freed here. name is what
// the messages call the input.
int run_stages(doc *d, file_keywords *kw, const char *name)
{
    // The keyword lists are only needed until the objects are settled.
    d->keywords = kw;
    discover_trailer(d);
    if (d->size > 3)
        discover_objects(d);
    kwlist_free(&kw->obj); // only discovery looks for headers
    if (d->objs.count > 0)
        settle_streams(d);
    if (d->objs.count > 0)
        expand_object_streams(d);
    bool selected = select_objects(d);
    bool encrypted = selected && d->objs.count > 0 && is_encrypted(d);
    d->keywords = nullptr;
    file_keywords_free(kw);
    if (!selected) {
        doc_free(d);
        set_error("out of memory");
        return -1;
    }
    if (d->objs.count == 0) {
        doc_free(d);
        set_error("no PDF objects found \xe2\x80\x94 not a PDF: %s", name);
        return -1;
    }
    if (encrypted) {
        doc_free(d);
        set_error("encrypted PDFs are not supported: %s", name);
        return -1;
    }
    settle_catalog_info(d);
    read_page_tree(d);
    return 0;
}

} // namespace

int doc_load(const char *path, doc *d)
{
    clear_doc(d);
    if (!path) {
        set_error("NULL path argument");
        return -1;
    }
    file_keywords kw;
    if (read_file(path, d, &kw) != 0)
        return -1;
    return run_stages(d, &kw, path);
}

int doc_load_buffer(const char *bytes, int64_t size, const char *name, doc *d)
{
    if (!bytes && size > 0)
        size = 0;
    // The document's own copy, made as a file is read: the same block, the
    // same pieces, the keyword lists made on the way.
    return doc_load_pieces(
        [](void *ctx, char *to, uint64_t from, size_t want) {
            memcpy(to, (const char *)ctx + from, want);
            return want;
        },
        (void *)bytes, size, name, d);
}

int doc_load_pieces(piece_reader get, void *ctx, int64_t size, const char *name, doc *d)
{
    clear_doc(d);
    if (!name) {
        set_error("NULL path argument");
        return -1;
    }
    if (!get || size < 1) {
        set_error("empty input file: %s", name);
        return -1;
    }
    file_keywords kw;
    d->data = (char *)mem_malloc_huge((size_t)size);
    if (!d->data) {
        set_error("out of memory");
        return -1;
    }
    if (!fill_whole(d->data, (size_t)size, &kw, [get, ctx](char *to, size_t from, size_t want) {
            return get(ctx, to, (uint64_t)from, want);
        })) {
        mem_free(d->data);
        d->data = nullptr;
        set_error("read error on %s", name);
        return -1;
    }
    d->size = size;
    return run_stages(d, &kw, name);
}

} // namespace quarlen
