#include <string>
#include <vector>

#include "commands.h"
#include "inputs.h"
#include "jobs.h"
#include "messages.h"
#include "paths.h"
#include "policy.h"
#include "quarlen.h"
#include "report.h"

namespace cli {

namespace {

// A job's status: the report is the text, or the message for a failure.
enum { scanned = 0, not_scanned = 1 };

// The library's message names the file it opened: for standard input,
// the temporary file's name, which is replaced by the "-" the user gave.
std::string shown_message(std::string message, const input &in)
{
    if (in.open_as.empty())
        return message;
    for (size_t at = message.find(in.open_as); at != std::string::npos;
         at = message.find(in.open_as, at + in.path.size()))
        message.replace(at, in.open_as.size(), in.path);
    return message;
}

// The findings are asked for only when they are shown or decide: the
// plain scan's report is the first part of the report of findings.
job_result scan_file(const options &opts, const input &in)
{
    if (!in.problem.empty())
        return {not_scanned, in.problem};
    const std::string &name = in.open_as.empty() ? in.path : in.open_as;
    const bool findings = opts.explain || opts.fail_on.set;
    const char *report = findings ? quarlen_explain(name.c_str()) : quarlen_scan(name.c_str());
    if (!report)
        return {not_scanned, shown_message(with_input_reason(quarlen_last_error(), name, name), in)};
    return {scanned, report}; // copied: the buffer is the library's
}

struct scan_run {
    const options &opts;
    progress &p;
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
        if (text)
            print_line(s.p, error_text_line(in.path, r.text));
        else
            print_line(s.p, error_with_file(in.path, r.text));
        return;
    }
    const bool findings = s.opts.explain || s.opts.fail_on.set;
    const std::string report = findings ? plain_report(r.text) : r.text;
    std::vector<finding_fields> found;
    // A report of findings that cannot be read fails, on the side of
    // caution, as an unexpected plain report does.
    const bool readable = !findings || read_findings(r.text, found);
    count_report(s.totals, report);
    bool active = s.opts.fail_on.set ? !readable || policy_fails(s.opts.fail_on, found) : report_is_active(report);
    if (active && s.status == exit_ok)
        s.status = exit_active;
    if (s.opts.infected && !active)
        return;
    if (text)
        print_line(s.p, report_text_line(in.path, report) + (s.opts.explain ? findings_text(found) : ""));
    else
        print_line(s.p, report_with_file(in.path, s.opts.explain ? r.text : report));
}

} // namespace

int run_scan(const options &opts)
{
    std::vector<input> inputs;
    progress none = progress_start(0, true, "");
    if (std::string err = collect_inputs(opts, "scan", inputs); !err.empty()) {
        stdin_input_done();
        print_error(none, err);
        return exit_failed;
    }
    std::vector<std::string> names;
    for (const input &in : inputs)
        names.push_back(in.path);
    progress p = progress_start(inputs.size(), opts.quiet, "scanning");
    // Every line names its file, however many there are, so that a
    // consumer reads one shape (xargs -n can leave a chunk of one).
    scan_run s{opts, p, exit_ok, {}};
    run_jobs(
        names, opts.jobs, p, [&](size_t i) { return scan_file(opts, inputs[i]); },
        [&](size_t i, const job_result &r) { show(s, inputs[i], r); });
    progress_clear(p);
    stdin_input_done();
    if (opts.summary)
        print_error(p, totals_text(s.totals));
    return s.status;
}

} // namespace cli
