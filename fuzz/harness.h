// Pieces shared by the fuzz targets: a private scratch directory for the
// output files, and the checks every loaded document must pass. Inputs are
// loaded from memory (doc_load_buffer), not from files.
// A broken check aborts, so that libFuzzer keeps the input as a crash.
#ifndef QUARLEN_FUZZ_HARNESS_H
#define QUARLEN_FUZZ_HARNESS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "load/load.h"

namespace fuzz {

inline void fail(const char *what)
{
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}

#define FUZZ_CHECK(cond)                                                                    \
    do {                                                                                    \
        if (!(cond))                                                                        \
            ::fuzz::fail(#cond);                                                            \
    } while (0)

// A directory of this process's own, made once. /dev/shm keeps the many
// small writes off the disk when it is there.
inline const std::string &scratch_dir()
{
    static std::string dir;
    if (dir.empty()) {
        const char *base = getenv("QUARLEN_FUZZ_TMP");
        if (!base) {
            struct stat st;
            base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        }
        std::string tmpl = std::string(base) + "/quarlen-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            fail("mkdtemp");
        dir = tmpl;
        // Gone again when the run ends normally; a crash leaves it for a look.
        atexit([] {
            if (DIR *d = opendir(dir.c_str())) {
                while (struct dirent *e = readdir(d))
                    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                        unlink((dir + "/" + e->d_name).c_str());
                closedir(d);
            }
            rmdir(dir.c_str());
        });
    }
    return dir;
}

inline std::string scratch_path(const char *name) { return scratch_dir() + "/" + name; }

inline void write_file(const std::string &path, const uint8_t *data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        fail("open scratch file");
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            fail("write scratch file");
        done += (size_t)n;
    }
    close(fd);
}

inline std::string read_file(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

// Number of entries in the scratch directory (temporary files left over
// by an output write show up here).
inline int scratch_entries()
{
    DIR *d = opendir(scratch_dir().c_str());
    if (!d)
        fail("opendir");
    int n = 0;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            n++;
    closedir(d);
    return n;
}

// What every successful load promises its readers.
inline void check_doc(const quarlen::doc *d)
{
    using quarlen::obj_entry;
    FUZZ_CHECK(d->data != nullptr && d->size >= 1);
    FUZZ_CHECK(d->objs.count >= 1 && d->objs.count <= d->objs.capacity);
    int64_t max = 0;
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        FUZZ_CHECK(e->num >= 1 && e->num <= 8388607);
        if (e->num > max)
            max = e->num;
        FUZZ_CHECK(quarlen::objs_find(&d->objs, e->num) == e); // one entry per number
        if (e->in_objstm) {
            FUZZ_CHECK(e->hdr_off == -1 && e->dict_off == -1);
            FUZZ_CHECK(e->data_end == -1 && e->endobj_off == -1);
            FUZZ_CHECK(e->has_stream == 0);
            FUZZ_CHECK(e->text != nullptr && e->text_len >= 1 && e->text_len <= 1048576);
            // the whole text must be readable: the sanitizer build sees it
            volatile unsigned char sink = 0;
            sink = sink ^ (unsigned char)e->text[0] ^ (unsigned char)e->text[e->text_len - 1];
            (void)sink;
            continue;
        }
        FUZZ_CHECK(e->hdr_off >= 0 && e->hdr_off < d->size);
        FUZZ_CHECK(e->dict_off < d->size);
        if (e->has_stream) {
            FUZZ_CHECK(e->dict_off >= 0 && e->stream_kw_off > e->dict_off);
            FUZZ_CHECK(e->data_off >= e->stream_kw_off + 6);
            FUZZ_CHECK(e->data_off <= e->data_end && e->data_end <= d->size);
            FUZZ_CHECK(e->endobj_off > e->data_end);
        } else {
            FUZZ_CHECK(e->endobj_off >= 0);
        }
        FUZZ_CHECK(quarlen::obj_end_off(e) <= d->size + 6);
    }
    FUZZ_CHECK(d->max_num == max);
    FUZZ_CHECK(d->root >= 1);
    FUZZ_CHECK(d->info == -1 || quarlen::objs_find(&d->objs, d->info) != nullptr);
    FUZZ_CHECK(d->pages.count >= 0 && d->pages.count <= d->pages.capacity);
    for (int32_t i = 0; i < d->pages.count; i++)
        FUZZ_CHECK(quarlen::objs_find(&d->objs, d->pages.items[i]) != nullptr);
}

} // namespace fuzz

#endif
