// Running a batch: each file's work done here, or spread over worker
// processes, with the results handed back in the order of the files
// whatever order they finish in.
//
// Workers are processes, not threads: the library keeps its report and
// error text in process-wide buffers. They are forked once the list of
// files is made, so each knows every file by its index; the parent hands
// out runs of indexes, shorter towards the end of the batch, over a socket
// per worker, two runs ahead, and gets back each run's results, so that a
// slow file holds up only its own worker.
#ifndef QUARLEN_CLI_JOBS_H
#define QUARLEN_CLI_JOBS_H

#include <functional>
#include <string>
#include <vector>

#include "progress.h"

namespace cli {

// What one file's work gives: a status of the command's choosing and a
// text (a report, a message).
struct job_result {
    int status = 0;
    std::string text;
};

// The work on file i. Runs in a worker when jobs > 1: it must not print.
using job_work = std::function<job_result(size_t i)>;
// Told each result, in the order of i, in this process.
using job_emit = std::function<void(size_t i, const job_result &r)>;

// The status of a file whose worker stopped before it gave a result.
inline constexpr int job_lost = -1;

// Runs work over names.size() files with jobs worker processes (none for
// 1) and shows progress; emit sees every file once, in order.
void run_jobs(const std::vector<std::string> &names, int jobs, progress &p,
              const job_work &work, const job_emit &emit);

} // namespace cli

#endif
