#include "interrupt.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "args.h"
#include "out.h"

namespace cli {

namespace {

// What the handler reads. It may run between any two instructions of the
// code that sets these, so a flag says when the directory text is whole.
char watched_dir[PATH_MAX];
volatile sig_atomic_t watching = 0;
pid_t workers[max_jobs];
volatile sig_atomic_t worker_count = 0;

// Only async-signal-safe calls from here on: no allocation, no stdio.

char *put_number(char *p, long v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

bool is_own_temp(const char *name, const char *prefix, size_t prefix_len)
{
    size_t len = strlen(name);
    return len > prefix_len + 4 && memcmp(name, prefix, prefix_len) == 0 &&
           memcmp(name + len - 4, ".tmp", 4) == 0;
}

// Removes ".quarlen-<pid>-*.tmp" from the watched directory, reading it
// with the system call itself (opendir allocates).
void remove_own_temps()
{
    if (!watching)
        return;
    int dfd = open(watched_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    char prefix[48] = ".quarlen-";
    char *end = put_number(prefix + 9, (long)getpid());
    *end++ = '-';
    size_t prefix_len = (size_t)(end - prefix);
    alignas(8) char buf[8192];
    for (;;) {
        long n = syscall(SYS_getdents64, dfd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: u64 ino, s64 off, u16 reclen, u8 type, name
            unsigned short reclen;
            memcpy(&reclen, buf + at + 16, sizeof reclen);
            const char *name = buf + at + 19;
            if (is_own_temp(name, prefix, prefix_len))
                unlinkat(dfd, name, 0);
            at += reclen;
        }
    }
    close(dfd);
}

void stop_workers(int sig)
{
    int n = worker_count;
    for (int i = 0; i < n; i++)
        kill(workers[i], sig);
    for (int i = 0; i < n; i++)
        while (waitpid(workers[i], nullptr, 0) < 0 && errno == EINTR) {
        }
}

void on_signal(int sig)
{
    stop_workers(sig);
    out_flush_from_signal();
    remove_own_temps();
    _exit(128 + sig);
}

const int k_signals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void interrupt_install()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // One handler at a time: a second signal waits for the first one's exit.
    for (int s : k_signals)
        sigaddset(&sa.sa_mask, s);
    for (int s : k_signals) {
        struct sigaction old;
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &sa, nullptr);
    }
}

void interrupt_watch(const std::string &dir)
{
    watching = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (dir.size() >= sizeof watched_dir)
        return; // the library could not make a file there either
    memcpy(watched_dir, dir.c_str(), dir.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    watching = 1;
}

void interrupt_unwatch() { watching = 0; }

void interrupt_add_worker(pid_t pid)
{
    int n = worker_count;
    if (n >= max_jobs)
        return;
    workers[n] = pid;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    worker_count = n + 1;
}

void interrupt_remove_worker(pid_t pid)
{
    int n = worker_count;
    for (int i = 0; i < n; i++)
        if (workers[i] == pid) {
            // The caller reaps the process only after this, so a handler
            // running meanwhile signals a zombie at worst, never a stranger
            // that was given the same id.
            workers[i] = workers[n - 1];
            std::atomic_signal_fence(std::memory_order_seq_cst);
            worker_count = n - 1;
            return;
        }
}

void interrupt_forget_workers() { worker_count = 0; }

} // namespace cli
