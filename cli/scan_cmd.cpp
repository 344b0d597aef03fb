/*
 * Scans the inputs and turns the outcomes into printed lines, totals and an exit status. run_scan
 * collects the inputs, then gives run_jobs two callbacks: scan_file makes a job_result for one
 * input, and show prints it and folds it into the shared scan_run. Both use their index into
 * inputs, so names must keep the same order.
 */
#include <string>
#include <vector>

#include "commands.h"
#include "inputs.h"
#include "jobs.h"
#include "messages.h"
#include "quarlen.h"
#include "report.h"

namespace cli {

namespace {

// A job's status: the report is the text, or the message for a failure.
enum { scanned = 0, not_scanned = 1 };

job_result scan_file(const input &in)
{
    // A problem already recorded for the input becomes its failure text, without a library call.
    if (!in.problem.empty())
        return {not_scanned, in.problem};
    const char *report = quarlen_scan(in.path.c_str());
    if (!report)
        return {not_scanned, quarlen_last_error()};
    return {scanned, report}; // copied: the buffer is the library's
}

struct scan_run {
    const options &opts;
    progress &p;
    bool name_lines; // lines name their file, as in every batch
    int status = exit_ok;
    scan_totals totals;
};

void show(scan_run &s, const input &in, const job_result &r)
{
    bool text = s.opts.format == line_format::text;
    if (r.status != scanned) {
        print_error(s.p, r.text);
        s.totals.files++;
        s.totals.failed++;
        s.status = exit_failed;
        // Outside text format, a file scanned alone gets the error message but no output line.
        if (text)
            print_line(s.p, error_text_line(in.path, r.text));
        else if (s.name_lines)
            print_line(s.p, error_with_file(in.path, r.text));
        return;
    }
    count_report(s.totals, r.text);
    if (text)
        print_line(s.p, report_text_line(in.path, r.text));
    else
        print_line(s.p, s.name_lines ? report_with_file(in.path, r.text) : r.text);
    // Only exit_ok gives way to exit_active, so exit_failed stays whichever result comes first.
    if (report_is_active(r.text) && s.status == exit_ok)
        s.status = exit_active;
}

} // namespace

int run_scan(const options &opts)
{
    std::vector<input> inputs;
    progress none = progress_start(0, true, "");
    if (std::string err = collect_inputs(opts, "scan", inputs); !err.empty()) {
        print_error(none, err);
        return exit_failed;
    }
    std::vector<std::string> names;
    for (const input &in : inputs)
        names.push_back(in.path);
    progress p = progress_start(inputs.size(), opts.quiet, "scanning");
    // The library's report as it stands only for one file named alone.
    bool alone = opts.files.size() == 1 && !opts.recursive && !opts.have_files_from;
    // One argument with opts.recursive set still gets named lines, even when it yields a single
    // input.
    scan_run s{opts, p, !(alone && inputs.size() == 1), exit_ok, {}};
    run_jobs(
        names, opts.jobs, p, [&](size_t i) { return scan_file(inputs[i]); },
        [&](size_t i, const job_result &r) { show(s, inputs[i], r); });
    progress_clear(p);
    if (opts.summary)
        print_error(p, totals_text(s.totals));
    return s.status;
}

} // namespace cli
