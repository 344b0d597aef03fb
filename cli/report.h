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

} // namespace cli

#endif
