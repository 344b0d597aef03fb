// Reading the library's scan report, a flat JSON object such as
// {"javascript":false,"embedded_files":0,"auto_actions":0,"forms":false}.
#ifndef QUARLEN_CLI_REPORT_H
#define QUARLEN_CLI_REPORT_H

#include <string>
#include <string_view>

namespace cli {

// True when the report shows any active content: a field that is neither
// false nor 0. An unexpected report counts as active, so that a change of
// format can never make a risky file look clean.
bool report_is_active(std::string_view report);

// The report as one line naming the file:
// {"file":"<path>","javascript":...}
std::string report_with_file(std::string_view path, std::string_view report);

// The line for a file that could not be scanned:
// {"file":"<path>","error":"<message>"}
std::string error_with_file(std::string_view path, std::string_view message);

// The line --format text prints for a report: "<path>: clean", or what
// was found, "<path>: javascript, 2 embedded files, 1 automatic action,
// forms". Control characters and backslashes in the path are escaped
// (\n, \x01, \\), so that each file keeps to one line.
std::string report_text_line(std::string_view path, std::string_view report);

// "<path>: error: <message>", the path escaped as above.
std::string error_text_line(std::string_view path, std::string_view message);

// Totals for --summary.
struct scan_totals {
    long files = 0, javascript = 0, embedded_files = 0, auto_actions = 0, forms = 0, failed = 0;
};
void count_report(scan_totals &t, std::string_view report);
// "N files, N with javascript, N with embedded files, N with automatic
// actions, N with forms, N failed"
std::string totals_text(const scan_totals &t);

} // namespace cli

#endif
