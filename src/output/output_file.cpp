// The final write of a sanitize run. Whatever stands at the output path
// must survive a failed write: the path may name the input itself, and a
// half-written file there would lose the user's document. So a regular file
// (or a name that does not exist yet) is replaced only once its successor
// is complete: the bytes go to a new file in the same directory, which is
// then put in place in one step. A symbolic link is written through: the
// file it names is replaced and the link stays a link. Any other kind of
// target (a pipe, a terminal, /dev/null) cannot be replaced by renaming and
// is written directly.
//
// The new file has no name while it is written, where the file system
// allows (O_TMPFILE): a process killed on the way leaves nothing behind. It
// gets a name only when complete, the target's own when there was none
// (linkat), else a temporary one that is at once renamed over the target.
// Where unnamed files are refused, a named temporary file is written
// instead. Either name is ".quarlen-<pid>-...tmp" in the target's
// directory, so a program that catches a signal can remove what a call of
// its own left behind without knowing more.
//
// The new file is opened for reading too: the run reads what it wrote back
// from it (sink_read) and checks it before anything is put in place, so a
// copy it refuses never reaches the target.
//
// A file that replaces another is flushed to disk before the rename, and
// the directory after it: otherwise a crash soon after could leave an empty
// or partial file where the old one was, since file systems may put the
// rename on disk before the data. A new file is not flushed: a crash can
// cost only the new file, and batches of new files stay fast.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base.h"
#include "output/output.h"

namespace quarlen {

namespace {

// Symbolic links followed before giving up, as the kernel does.
const int max_link_hops = 40;
// Attempts at a fresh temporary name before giving up.
const int max_name_tries = 100;

// Set when an allocation of the final write fails, so that the failure is
// reported as what it is rather than as a path that cannot be opened.
bool out_of_memory = false;

void *alloc(size_t n)
{
    void *p = mem_malloc(n);
    if (!p)
        out_of_memory = true;
    return p;
}

char *str_dup(const char *s)
{
    size_t n = strlen(s) + 1;
    char *p = (char *)alloc(n);
    if (p)
        memcpy(p, s, n);
    return p;
}

// Length of the directory part of path, without the slash before the last
// component; -1 when path has no slash (the current directory).
int64_t dir_len(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? (int64_t)(slash - path) : -1;
}

// The path a link's text names: the text itself when absolute, else the
// text taken relative to the directory that holds the link.
char *link_target_path(const char *link_path, const char *text)
{
    int64_t dl = dir_len(link_path);
    if (text[0] == '/' || dl < 0)
        return str_dup(text);
    size_t tl = strlen(text);
    char *p = (char *)alloc((size_t)dl + 1 + tl + 1);
    if (!p)
        return nullptr;
    memcpy(p, link_path, (size_t)dl);
    p[dl] = '/';
    memcpy(p + dl + 1, text, tl + 1);
    return p;
}

// The text of the link at path, or null.
char *read_link(const char *path, const struct stat *st)
{
    size_t cap = st->st_size > 0 ? (size_t)st->st_size + 1 : 256;
    for (int tries = 0; tries < 8; tries++) {
        char *text = (char *)alloc(cap);
        if (!text)
            return nullptr;
        ssize_t n = readlink(path, text, cap);
        if (n >= 0 && (size_t)n < cap) {
            text[n] = '\0';
            return text;
        }
        mem_free(text);
        if (n < 0)
            return nullptr;
        cap *= 2; // the link changed under us and grew; try again
    }
    return nullptr;
}

// Where the bytes for a path end up, after following symbolic links.
struct target {
    char *path;     // the file to replace or to write into (owned)
    int direct;     // 1: write into it as it stands; 0: replace by renaming
    int existing;   // a regular file is there now; st holds its status
    struct stat st;
};

bool set_target(target *t, char *path, int direct, int existing)
{
    if (!path)
        return false;
    t->path = path;
    t->direct = direct;
    t->existing = existing;
    return true;
}

// A chain of links that ends at a name that does not exist yet: the file is
// created under that name, so the links end up pointing at it.
bool resolve_dangling(const char *out_path, target *t)
{
    char *p = str_dup(out_path);
    for (int hops = 0; p && hops <= max_link_hops; hops++) {
        if (lstat(p, &t->st) != 0) {
            if (errno == ENOENT)
                return set_target(t, p, 0, 0);
            break;
        }
        if (!S_ISLNK(t->st.st_mode))
            break; // the chain changed under us
        char *text = read_link(p, &t->st);
        char *next = text ? link_target_path(p, text) : nullptr;
        mem_free(text);
        mem_free(p);
        p = next;
    }
    mem_free(p);
    return false;
}

// Follows links from out_path. False when the path cannot be resolved
// (a missing directory component, a loop of links, no memory).
bool resolve_target(const char *out_path, target *t)
{
    if (lstat(out_path, &t->st) != 0)
        return errno == ENOENT && set_target(t, str_dup(out_path), 0, 0);
    if (!S_ISLNK(t->st.st_mode)) {
        int regular = S_ISREG(t->st.st_mode) ? 1 : 0;
        return set_target(t, str_dup(out_path), !regular, regular);
    }
    // A link: the kernel follows it (also the links under /proc that name
    // pipes and open files, which have no path of their own).
    if (stat(out_path, &t->st) != 0)
        return errno == ENOENT && resolve_dangling(out_path, t);
    if (!S_ISREG(t->st.st_mode))
        return set_target(t, str_dup(out_path), 1, 0);
    char *real = (char *)alloc(PATH_MAX);
    if (real && realpath(out_path, real))
        return set_target(t, real, 0, 1);
    mem_free(real);
    return false;
}

bool write_bytes(int fd, const char *bytes, uint64_t len)
{
    while (len > 0) {
        size_t chunk = len > (1u << 30) ? (size_t)1 << 30 : (size_t)len;
        ssize_t n = write(fd, bytes, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        len -= (uint64_t)n;
    }
    return true;
}

// The buffer's bytes with the referenced data written at their places.
bool write_all(int fd, const outbuf *b, const out_refs *r)
{
    uint64_t from = 0;
    for (int64_t i = 0; i < r->count; i++) {
        const out_ref *x = &r->items[i];
        if (!write_bytes(fd, b->buf + from, x->at - from) || !write_bytes(fd, x->bytes, x->n))
            return false;
        from = x->at;
    }
    return write_bytes(fd, b->buf + from, b->len - from);
}

// A name in the directory of path that nothing uses yet, with attempt
// mixed in so that every try differs.
char *temp_name(const char *path, int attempt)
{
    int64_t dl = dir_len(path);
    size_t dir_bytes = dl < 0 ? 0 : (size_t)dl + 1;
    char *name = (char *)alloc(dir_bytes + 80);
    if (!name)
        return nullptr;
    memcpy(name, path, dir_bytes);
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    char *q = name + dir_bytes;
    const char prefix[] = ".quarlen-";
    memcpy(q, prefix, sizeof prefix - 1);
    q = put_dec(q + sizeof prefix - 1, (int64_t)getpid());
    *q++ = '-';
    q = put_dec(q, (int64_t)ts.tv_nsec);
    *q++ = '-';
    q = put_dec(q, attempt);
    memcpy(q, ".tmp", 5);
    return name;
}

// Creates a named temporary file beside the target; -1 when it cannot.
int create_named(const target *t, mode_t mode, char **name_out)
{
    for (int attempt = 0; attempt < max_name_tries; attempt++) {
        char *name = temp_name(t->path, attempt);
        if (!name)
            return -1;
        int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *name_out = name;
            return fd;
        }
        mem_free(name);
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The directory part of path as a path of its own ("." or "/" at least).
char *dir_path(const char *path)
{
    int64_t dl = dir_len(path);
    if (dl < 0)
        return str_dup(".");
    if (dl == 0)
        return str_dup("/");
    char *dir = (char *)alloc((size_t)dl + 1);
    if (dir) {
        memcpy(dir, path, (size_t)dl);
        dir[dl] = '\0';
    }
    return dir;
}

// "/proc/self/fd/<fd>": the name through which linkat gives an unnamed
// file a name without any privilege.
void proc_fd_path(char *buf, int fd)
{
    const char prefix[] = "/proc/self/fd/";
    memcpy(buf, prefix, sizeof prefix - 1);
    *put_dec(buf + sizeof prefix - 1, fd) = '\0';
}

// An unnamed file in the target's directory, or -1 where the file system
// (or a missing /proc, needed to name it later) does not allow one.
int create_unnamed(const char *dir, mode_t mode)
{
    if (access("/proc/self/fd", X_OK) != 0)
        return -1;
    return open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// Creates the file the output is written to, beside the target; -1 when
// it cannot. *name_out is left null for an unnamed file. A new file gets
// 0666 less the umask, as any created file would; a replacement keeps the
// permission bits and, where allowed, the owner of the old one.
int create_temp(const target *t, const char *dir, char **name_out)
{
    mode_t mode = t->existing ? 0600 : 0666;
    *name_out = nullptr;
    int fd = create_unnamed(dir, mode);
    if (fd < 0)
        fd = create_named(t, mode, name_out);
    if (fd >= 0 && t->existing) {
        if (t->st.st_uid != geteuid() || t->st.st_gid != getegid())
            (void)!fchown(fd, t->st.st_uid, t->st.st_gid);
        (void)!fchmod(fd, t->st.st_mode & 0777);
    }
    return fd;
}

// Gives the unnamed file open on fd a fresh temporary name beside the
// target; the name (owned) or null.
char *name_unnamed(const target *t, int fd)
{
    char proc[48];
    proc_fd_path(proc, fd);
    for (int attempt = 0; attempt < max_name_tries; attempt++) {
        char *name = temp_name(t->path, attempt);
        if (!name)
            return nullptr;
        if (linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
            return name;
        mem_free(name);
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// Flushes the directory dir, so that a rename into it is on
// disk. Only a strengthening: the rename is done by then, so a file system
// that cannot flush directories does not make the call fail.
void sync_dir(const char *dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

int write_direct(const target *t, const char *out_path, const outbuf *b, const out_refs *r)
{
    // A named pipe with no reader would hold the open for ever: opened
    // without waiting, it fails at once instead (ENXIO), and a pipe that
    // has a reader is then written as blocking as any other target.
    int fd = open(t->path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        set_error("cannot open output file %s", out_path);
        return 0;
    }
    bool written = write_all(fd, b, r);
    if (close(fd) != 0)
        written = false;
    if (!written) {
        set_error("short write on output file %s", out_path);
        return 0;
    }
    return 1;
}

} // namespace

struct out_sink {
    const char *out_path;
    target t;
    char *dir;  // the directory of t.path, where the new file is made
    char *temp; // the temporary file's name while it has one, else null
    int fd;     // open on it, or -1
    bool write_failed;
    uint64_t written;  // bytes written to the temporary file
    uint64_t reserved; // its size as set in advance, or 0
};

out_sink *sink_open(const char *path)
{
    out_of_memory = false;
    // Abandoned on every failure below, which frees what it holds so far.
    sink_owner s((out_sink *)alloc(sizeof(out_sink)));
    if (!s) {
        set_error("out of memory");
        return nullptr;
    }
    s->out_path = path;
    s->t.path = nullptr;
    s->dir = nullptr;
    s->temp = nullptr;
    s->fd = -1;
    s->write_failed = false;
    s->written = 0;
    s->reserved = 0;
    if (!path[0] || !resolve_target(path, &s->t)) {
        if (out_of_memory)
            set_error("out of memory");
        else
            set_error("cannot open output file %s", path);
        return nullptr;
    }
    if (!s->t.direct) {
        s->dir = dir_path(s->t.path);
        s->fd = s->dir ? create_temp(&s->t, s->dir, &s->temp) : -1;
        if (s->fd < 0) {
            if (out_of_memory)
                set_error("out of memory");
            else
                set_error("cannot open output file %s", path);
            return nullptr;
        }
    }
    return s.release();
}

bool sink_streams(const out_sink *s) { return s->fd >= 0; }

void sink_expect(out_sink *s, uint64_t bytes)
{
    // Blocks given to the file up front are not left for the file system
    // to place when the file is renamed over an older one, which some do
    // there and then, all at once. Only advice: where it is refused the
    // bytes go out the same.
    if (s->fd >= 0 && bytes > 0 && bytes < (uint64_t)INT64_MAX &&
        fallocate(s->fd, 0, 0, (off_t)bytes) == 0)
        s->reserved = bytes;
}

bool sink_write(out_sink *s, const outbuf *b, const out_refs *r)
{
    if (!s->write_failed && !write_all(s->fd, b, r))
        s->write_failed = true;
    if (!s->write_failed) {
        s->written += b->len;
        for (int64_t i = 0; i < r->count; i++)
            s->written += r->items[i].n;
    }
    return !s->write_failed;
}

size_t sink_read(const out_sink *s, char *to, uint64_t from, size_t want)
{
    size_t got = 0;
    while (s->fd >= 0 && got < want) {
        ssize_t n = pread(s->fd, to + got, want - got, (off_t)(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    return got;
}

// Closes and removes the temporary file, if there is one, and frees s.
void sink_abandon(out_sink *s)
{
    if (s->fd >= 0)
        close(s->fd);
    if (s->temp)
        unlink(s->temp);
    mem_free(s->temp);
    mem_free(s->dir);
    mem_free(s->t.path);
    mem_free(s);
}

// Puts the complete temporary file in place of the target: 1, or 0 with
// errno set. A new name is linked to an unnamed file directly; any other
// case goes through a temporary name and a rename.
int put_in_place(out_sink *s, bool replacing)
{
    if (!s->temp) {
        char proc[48];
        proc_fd_path(proc, s->fd);
        if (!replacing) {
            if (linkat(AT_FDCWD, proc, AT_FDCWD, s->t.path, AT_SYMLINK_FOLLOW) == 0)
                return 1;
            // A file appeared at the name meanwhile: it is replaced after all.
            if (errno != EEXIST || fsync(s->fd) != 0)
                return 0;
            replacing = true;
        }
        s->temp = name_unnamed(&s->t, s->fd);
        if (!s->temp)
            return 0;
    }
    if (rename(s->temp, s->t.path) != 0)
        return 0;
    mem_free(s->temp);
    s->temp = nullptr; // renamed: nothing to remove
    if (replacing)
        sync_dir(s->dir);
    return 1;
}

int sink_commit(out_sink *s, const outbuf *b, const out_refs *r)
{
    sink_owner own(s); // abandoned on the way out; once in place, nothing is left to remove
    if (!sink_streams(s))
        return write_direct(&s->t, s->out_path, b, r);
    bool written = sink_write(s, b, r);
    // The room set aside beyond the output is given back.
    if (written && s->reserved > s->written && ftruncate(s->fd, (off_t)s->written) != 0)
        written = false;
    // A file that takes an existing one's place is on disk before the
    // rename can be (see the top of this file). Whether there is one is
    // looked at again now: the old file may have appeared or gone meanwhile.
    struct stat now;
    bool replacing = lstat(s->t.path, &now) == 0;
    if (written && replacing && fsync(s->fd) != 0)
        written = false;
    // close reports deferred write errors on some file systems (those of
    // the network kind, which have no unnamed files): a named file is
    // closed before it is put in place.
    if (s->temp) {
        if (close(s->fd) != 0)
            written = false;
        s->fd = -1;
    }
    if (!written) {
        set_error("short write on output file %s", s->out_path);
        return 0;
    }
    bool linked_new = !replacing && !s->temp;
    if (!put_in_place(s, replacing)) {
        if (out_of_memory)
            set_error("out of memory");
        else
            set_error("cannot open output file %s", s->out_path);
        return 0;
    }
    if (s->fd >= 0 && close(s->fd) != 0) {
        // Only a name given to an unnamed file is still ours to take back.
        if (linked_new)
            unlink(s->t.path);
        s->fd = -1;
        set_error("short write on output file %s", s->out_path);
        return 0;
    }
    s->fd = -1;
    return 1;
}

} // namespace quarlen
