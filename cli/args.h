// The command line, parsed into what the commands need.
#ifndef QUARLEN_CLI_ARGS_H
#define QUARLEN_CLI_ARGS_H

#include <string>
#include <vector>

namespace cli {

enum class command { scan, sanitize, help, version };

// What a sanitize run removes; maps onto the library's four entry points.
enum class sanitize_mode { full, js, attachments, actions };

struct options {
    command cmd = command::help;
    sanitize_mode mode = sanitize_mode::full;
    bool quiet = false;
    bool have_out_dir = false;
    std::string out_dir;
    std::vector<std::string> files;
};

// Fills opts from argv. Returns an empty text on success, otherwise a short
// description of the usage error.
std::string parse_args(int argc, char **argv, options &opts);

} // namespace cli

#endif
