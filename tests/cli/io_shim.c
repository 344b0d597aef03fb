/* A preloaded library for the tests of the output file: it records the
 * calls that put a file in place (fsync, rename, linkat) in the order they
 * are made, and can refuse unnamed temporary files or slow large writes
 * down so that a test can stop a sanitize in the middle of one.
 *
 *   QUARLEN_SHIM_LOG=<file>        append one line per recorded call
 *   QUARLEN_SHIM_NO_TMPFILE=1      open(..., O_TMPFILE) fails: EOPNOTSUPP
 *   QUARLEN_SHIM_SLOW_WRITE=<us>   sleep before each write of 64 KiB or more
 *   QUARLEN_SHIM_STALL_OPEN=<text> an open of a path holding <text> is
 *                                  recorded ("opening <path>") and then
 *                                  waits 60 s, so that a test can stop a
 *                                  scan at a known file
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Appends one formatted line to the log file, or does nothing when no log is named. The file is
   opened and closed on every call, so no descriptor stays behind in the program under test. */
static void record(const char *fmt, ...)
{
    const char *log = getenv("QUARLEN_SHIM_LOG");
    if (!log)
        return;
    char line[8192];
    va_list ap;
    va_start(ap, fmt);
    /* vsnprintf gets one byte less than the buffer and returns the untruncated length. A text of
       9000 characters is cut to 8190, and the newline then replaces the terminator at index 8190. */
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    /* Looked up past this library: the plain names would enter the wrappers below, and logging
       would then be subject to their refusals and delays. */
    int fd = ((int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open"))(
        log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t w = ((ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write"))(fd, line, (size_t)n);
    (void)w;
    close(fd);
}

/* What an open file descriptor names, for the log. */
static const char *fd_name(int fd, char *buf, size_t cap)
{
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(proc, buf, cap - 1);
    /* readlink adds no terminator, hence the byte kept free above. On failure the name becomes an
       empty string. */
    buf[n < 0 ? 0 : n] = '\0';
    return buf;
}

static int refuse_tmpfile(int flags)
{
    const char *no = getenv("QUARLEN_SHIM_NO_TMPFILE");
    /* O_TMPFILE shares a bit with O_DIRECTORY, so all its bits must be present; a nonzero test
       would also refuse plain directory opens. */
    if ((flags & O_TMPFILE) == O_TMPFILE && no && no[0] == '1') {
        errno = EOPNOTSUPP;
        return 1;
    }
    return 0;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

static void stall_open(const char *path)
{
    const char *text = getenv("QUARLEN_SHIM_STALL_OPEN");
    if (!text || !text[0] || !path || !strstr(path, text))
        return;
    record("opening %s", path);
    sleep(60);
}

static int do_open(const char *which, int dirfd, const char *path, int flags, mode_t mode)
{
    if (refuse_tmpfile(flags))
        return -1;
    stall_open(path);
    if (dirfd == -100)
        return NEXT(which, int (*)(const char *, int, ...))(path, flags, mode);
    return NEXT(which, int (*)(int, const char *, int, ...))(dirfd, path, flags, mode);
}

#define MODE_ARG(flags)                                                                            \
    mode_t mode = 0;                                                                               \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                         \
        va_list ap;                                                                                \
        va_start(ap, flags);                                                                       \
        mode = va_arg(ap, mode_t);                                                                 \
        va_end(ap);                                                                                \
    }

int open(const char *path, int flags, ...)
{
    MODE_ARG(flags);
    return do_open("open", -100, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    MODE_ARG(flags);
    return do_open("open64", -100, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    MODE_ARG(flags);
    return do_open("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    MODE_ARG(flags);
    return do_open("openat64", dirfd, path, flags, mode);
}

/* Recorded before the real call, so the log keeps the order of attempts, failed ones included. */
int fsync(int fd)
{
    char name[4096];
    record("fsync %s", fd_name(fd, name, sizeof name));
    return NEXT("fsync", int (*)(int))(fd);
}

int fdatasync(int fd)
{
    char name[4096];
    record("fdatasync %s", fd_name(fd, name, sizeof name));
    return NEXT("fdatasync", int (*)(int))(fd);
}

int rename(const char *from, const char *to)
{
    record("rename %s %s", from, to);
    return NEXT("rename", int (*)(const char *, const char *))(from, to);
}

/* Logged under the same word as rename and without the directory descriptors, so a reader of the
   log matches both calls alike. */
int renameat(int fd1, const char *from, int fd2, const char *to)
{
    record("rename %s %s", from, to);
    return NEXT("renameat", int (*)(int, const char *, int, const char *))(fd1, from, fd2, to);
}

int linkat(int fd1, const char *from, int fd2, const char *to, int flags)
{
    record("linkat %s %s", from, to);
    return NEXT("linkat", int (*)(int, const char *, int, const char *, int))(fd1, from, fd2, to, flags);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    const char *slow = getenv("QUARLEN_SHIM_SLOW_WRITE");
    /* Only the first large write of a process is logged, with its pid and before the sleep, so a
       test that sees the line knows which process to stop and that the data is not yet written. */
    if (slow && n >= 65536) {
        static int first = 1;
        if (first) {
            first = 0;
            record("writing %d", (int)getpid());
        }
        usleep((useconds_t)atoi(slow));
    }
    return NEXT("write", ssize_t(*)(int, const void *, size_t))(fd, buf, n);
}
