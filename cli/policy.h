// Reading the library's report of findings (quarlen_explain) and the
// pipeline policy of --fail-on, which decides from the findings which files
// make scan exit 1.
#ifndef QUARLEN_CLI_POLICY_H
#define QUARLEN_CLI_POLICY_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// One finding: its fields as (name, value) with strings unquoted.
using finding_fields = std::vector<std::pair<std::string, std::string>>;

// The findings of a report, and for a truncated one a finding of only its
// kind for each kind some were omitted of (so that a policy errs towards
// failing a file it cannot see all of). False when the text is not such a
// report.
bool read_findings(std::string_view doc, std::vector<finding_fields> &out);

// The scan report a report of findings begins with: its first four fields.
std::string plain_report(std::string_view doc);

// --fail-on KINDS: a comma-separated list of kinds; a kind written "-kind"
// excludes. A file fails when one of its findings matches some included
// kind and no excluded one.
struct policy {
    bool set = false;
    std::vector<std::string> include, exclude;
};
// Parses the list into p; an empty text on success, else the problem.
std::string parse_policy(std::string_view list, policy &p);
bool policy_fails(const policy &p, const std::vector<finding_fields> &found);

// The indented lines --explain --format text prints under a file's line.
std::string findings_text(const std::vector<finding_fields> &found);

} // namespace cli

#endif
