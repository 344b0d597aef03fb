#include "jobs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "interrupt.h"
#include "out.h"

namespace cli {

namespace {

// Tasks sent ahead to each worker, so that it never waits for the parent
// between two of them.
const size_t k_ahead = 2;
// A task is a run of files: with one message per small file the parent's
// round trips, not the scans, would set the pace. Runs shrink as the batch
// nears its end, so that the workers finish together.
const size_t k_max_run = 256;
const size_t k_runs_per_worker = 8;

bool write_full(int fd, const void *data, size_t len)
{
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= (size_t)n;
    }
    return true;
}

bool read_full(int fd, void *data, size_t len)
{
    char *p = static_cast<char *>(data);
    while (len > 0) {
        ssize_t n = recv(fd, p, len, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= (size_t)n;
    }
    return true;
}

// Messages: parent to worker, a task (a run of indexes); worker to
// parent, per file of the run, the index, an int32 status, a uint32 length
// and the text, the whole run in one write.
struct task {
    uint64_t start;
    uint64_t count;
};

struct result_head {
    uint64_t index;
    int32_t status;
    uint32_t len;
};

[[noreturn]] void worker_loop(int fd, const job_work &work)
{
    task t;
    std::string msg;
    while (read_full(fd, &t, sizeof t)) {
        msg.clear();
        for (uint64_t index = t.start; index < t.start + t.count; index++) {
            job_result r = work((size_t)index);
            result_head h{index, r.status, (uint32_t)r.text.size()};
            msg.append(reinterpret_cast<const char *>(&h), sizeof h);
            msg += r.text;
        }
        if (!write_full(fd, msg.data(), msg.size()))
            break;
    }
    // Not exit(): the parent's buffered output, copied by fork, is the
    // parent's to write.
    _exit(0);
}

struct worker {
    pid_t pid = -1;
    int fd = -1;
    std::deque<size_t> pending; // sent, no result yet
    std::deque<size_t> runs;    // the length of each task in pending
};

struct pool {
    const std::vector<std::string> &names;
    const job_work &work;
    const job_emit &emit;
    progress &p;
    std::vector<worker> workers;
    size_t next_to_send = 0;
    size_t next_to_emit = 0;
    std::map<size_t, job_result> waiting; // results that came early
};

bool start_worker(pool &pl, worker &w)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(sv[0]);
        close(sv[1]);
        return false;
    }
    if (pid == 0) {
        interrupt_forget_workers();
        out_forget();
        // The other workers' sockets are not this one's to hold open.
        for (const worker &o : pl.workers)
            if (o.fd >= 0)
                close(o.fd);
        close(sv[0]);
        worker_loop(sv[1], pl.work);
    }
    close(sv[1]);
    interrupt_add_worker(pid);
    w.pid = pid;
    w.fd = sv[0];
    return true;
}

void emit_ready(pool &pl)
{
    for (auto it = pl.waiting.find(pl.next_to_emit); it != pl.waiting.end();
         it = pl.waiting.find(pl.next_to_emit)) {
        pl.emit(it->first, it->second);
        pl.waiting.erase(it);
        pl.next_to_emit++;
        if (pl.next_to_emit < pl.names.size())
            progress_show(pl.p, pl.next_to_emit, pl.names[pl.next_to_emit]);
    }
}

size_t run_length(const pool &pl)
{
    size_t left = pl.names.size() - pl.next_to_send;
    size_t n = left / (pl.workers.size() * k_runs_per_worker);
    return n < 1 ? 1 : n > k_max_run ? k_max_run : n;
}

void feed(pool &pl, worker &w, size_t ahead = k_ahead)
{
    while (w.fd >= 0 && w.runs.size() < ahead && pl.next_to_send < pl.names.size()) {
        task t{pl.next_to_send, run_length(pl)};
        if (!write_full(w.fd, &t, sizeof t))
            return; // its end shows up as a lost worker
        for (size_t i = 0; i < t.count; i++)
            w.pending.push_back(pl.next_to_send++);
        w.runs.push_back(t.count);
    }
}

std::string ended(int status)
{
    if (WIFSIGNALED(status))
        return "worker process stopped by signal " + std::to_string(WTERMSIG(status));
    return "worker process ended with status " + std::to_string(WEXITSTATUS(status));
}

// A worker that stopped: what it had in hand fails, its place is taken by
// a new one while files remain.
void lose_worker(pool &pl, worker &w)
{
    close(w.fd);
    w.fd = -1;
    interrupt_remove_worker(w.pid);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    for (size_t i : w.pending)
        pl.waiting[i] = job_result{job_lost, ended(status) + " while on " + pl.names[i]};
    w.pending.clear();
    w.runs.clear();
    if (pl.next_to_send < pl.names.size() && start_worker(pl, w))
        feed(pl, w);
}

// Reads the results of w's oldest task, which come in one piece; false
// when the worker is gone.
bool take_results(pool &pl, worker &w)
{
    if (w.runs.empty())
        return false;
    for (size_t k = 0; k < w.runs.front(); k++) {
        result_head h;
        if (!read_full(w.fd, &h, sizeof h) || w.pending.empty() || h.index != w.pending.front())
            return false;
        job_result r{h.status, std::string(h.len, '\0')};
        if (h.len > 0 && !read_full(w.fd, r.text.data(), h.len))
            return false;
        w.pending.pop_front();
        pl.waiting[h.index] = std::move(r);
    }
    w.runs.pop_front();
    return true;
}

void run_pool(pool &pl, int jobs)
{
    size_t n = pl.names.size();
    pl.workers.resize((size_t)jobs < n ? (size_t)jobs : n);
    for (worker &w : pl.workers)
        if (start_worker(pl, w))
            feed(pl, w, 1); // one each first: a short batch keeps every worker busy
    for (worker &w : pl.workers)
        feed(pl, w);
    while (pl.next_to_emit < n) {
        std::vector<pollfd> fds;
        std::vector<worker *> who;
        for (worker &w : pl.workers)
            if (w.fd >= 0) {
                fds.push_back({w.fd, POLLIN, 0});
                who.push_back(&w);
            }
        if (fds.empty()) {
            // No worker could be started: the rest is done here.
            for (; pl.next_to_send < n; pl.next_to_send++)
                pl.waiting[pl.next_to_send] = pl.work(pl.next_to_send);
            emit_ready(pl);
            break;
        }
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue; // EINTR
        for (size_t k = 0; k < fds.size(); k++) {
            if (!fds[k].revents)
                continue;
            worker &w = *who[k];
            if (take_results(pl, w))
                feed(pl, w);
            else
                lose_worker(pl, w);
        }
        emit_ready(pl);
    }
    for (worker &w : pl.workers)
        if (w.fd >= 0) {
            close(w.fd); // the worker sees the end of its input and exits
            w.fd = -1;
        }
    for (worker &w : pl.workers)
        if (w.pid > 0) {
            interrupt_remove_worker(w.pid);
            while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
}

} // namespace

void run_jobs(const std::vector<std::string> &names, int jobs, progress &p,
              const job_work &work, const job_emit &emit)
{
    if (!names.empty())
        progress_show(p, 0, names[0]);
    if (jobs <= 1 || names.size() <= 1) {
        for (size_t i = 0; i < names.size(); i++) {
            if (i > 0)
                progress_show(p, i, names[i]);
            emit(i, work(i));
        }
        return;
    }
    pool pl{names, work, emit, p, {}, 0, 0, {}};
    run_pool(pl, jobs);
}

} // namespace cli
