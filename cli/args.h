// The command line, parsed into what the commands need.
#ifndef QUARLEN_CLI_ARGS_H
#define QUARLEN_CLI_ARGS_H

#include <string>
#include <vector>

#include "policy.h"

namespace cli {

enum class command { scan, sanitize, help, version };

// What a sanitize run removes; maps onto the library's four entry points.
enum class sanitize_mode { full, js, attachments, actions };

// How scan prints its lines.
enum class line_format { json, text };

// The most worker processes -j takes; more only cost memory and descriptors.
inline constexpr int max_jobs = 1024;

struct options {
    command cmd = command::help;
    sanitize_mode mode = sanitize_mode::full;
    line_format format = line_format::json;
    bool quiet = false;
    bool have_out_dir = false;
    std::string out_dir;
    bool recursive = false;  // -r: directories are walked
    bool all_files = false;  // --all-files: not only names ending in .pdf
    bool have_files_from = false;
    std::string files_from;  // --files-from: a list of names ("-": stdin)
    bool null_separated = false; // -0: that list is NUL-separated
    int jobs = 1;            // -j: worker processes (1: none, the work is done here)
    bool summary = false;    // --summary: a line of totals on stderr
    bool infected = false;   // -i: scan prints only the lines of files that are not clean
    bool explain = false;    // --explain: scan prints each file's findings
    policy fail_on;          // --fail-on: which findings make scan exit 1
    std::vector<std::string> files;
};

// Fills opts from argv. Returns an empty text on success, otherwise a short
// description of the usage error.
std::string parse_args(int argc, char **argv, options &opts);

} // namespace cli

#endif
