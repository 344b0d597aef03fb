#include "out.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace cli {

namespace {

// Whole lines only: a line is counted in `used` once all of it is here.
char buf[1 << 16];
volatile sig_atomic_t used = 0;    // bytes of whole lines in buf
volatile sig_atomic_t written = 0; // of those, bytes already written
volatile sig_atomic_t writing = 0; // a write of buf is under way
int failed_errno = 0;
int on_terminal = -1;

bool write_out(const char *p, size_t len)
{
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_errno = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        len -= (size_t)n;
    }
    return true;
}

// Writes buf[written, used). The handler must never write a byte twice, so
// while a write is under way it leaves buf alone.
bool write_buffer()
{
    while (written < used) {
        writing = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        ssize_t n = write(STDOUT_FILENO, buf + written, (size_t)(used - written));
        int e = errno;
        if (n > 0)
            written = written + (sig_atomic_t)n;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        writing = 0;
        if (n < 0 && e == EINTR)
            continue;
        if (n <= 0) {
            failed_errno = n < 0 ? e : EIO;
            return false;
        }
    }
    used = 0;
    written = 0;
    return true;
}

} // namespace

void out_line(const std::string &line)
{
    if (failed_errno)
        return; // the output is lost already; the end reports it
    if (on_terminal < 0)
        on_terminal = isatty(STDOUT_FILENO) ? 1 : 0;
    size_t need = line.size() + 1;
    if ((size_t)used + need > sizeof buf && !write_buffer())
        return;
    if (need > sizeof buf) {
        std::string whole = line + '\n';
        write_out(whole.data(), whole.size());
        return;
    }
    memcpy(buf + used, line.data(), line.size());
    buf[used + (sig_atomic_t)line.size()] = '\n';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    used = used + (sig_atomic_t)need;
    if (on_terminal)
        write_buffer();
}

bool out_flush()
{
    if (!failed_errno)
        write_buffer();
    return failed_errno == 0;
}

int out_errno() { return failed_errno; }

void out_forget()
{
    used = 0;
    written = 0;
}

void out_flush_from_signal()
{
    if (writing || failed_errno)
        return;
    int saved = errno;
    // A pipe that says it is writable takes PIPE_BUF bytes without
    // waiting; a reader that stopped reading must not keep the program
    // from exiting.
    while (written < used) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        if (poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
            break;
        size_t chunk = (size_t)(used - written);
        if (chunk > PIPE_BUF)
            chunk = PIPE_BUF;
        ssize_t n = write(STDOUT_FILENO, buf + written, chunk);
        if (n <= 0)
            break;
        written = written + (sig_atomic_t)n;
    }
    errno = saved;
}

} // namespace cli
