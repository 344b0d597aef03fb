#include <string>

#include "commands.h"
#include "messages.h"
#include "quarlen.h"
#include "report.h"

namespace cli {

namespace {

// Scans one file and prints its line; returns its exit status.
int scan_one(progress &p, const std::string &file, bool name_it)
{
    const char *report = quarlen_scan(file.c_str());
    if (!report) {
        std::string message = quarlen_last_error();
        print_error(p, message);
        if (name_it)
            print_line(p, error_with_file(file, message));
        return exit_failed;
    }
    std::string text = report; // the buffer is the library's, copy it now
    print_line(p, name_it ? report_with_file(file, text) : text);
    return report_is_active(text) ? exit_active : exit_ok;
}

} // namespace

int run_scan(const options &opts)
{
    bool several = opts.files.size() > 1;
    progress p = progress_start(opts.files.size(), opts.quiet, "scanning");
    int status = exit_ok;
    for (size_t i = 0; i < opts.files.size(); i++) {
        progress_show(p, i, opts.files[i]);
        int one = scan_one(p, opts.files[i], several);
        if (one > status)
            status = one;
    }
    progress_clear(p);
    return status;
}

} // namespace cli
