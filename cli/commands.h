// The two commands; each returns the program's exit status.
#ifndef QUARLEN_CLI_COMMANDS_H
#define QUARLEN_CLI_COMMANDS_H

#include "args.h"

namespace cli {

// Exit statuses shared by both commands.
enum { exit_ok = 0, exit_active = 1, exit_failed = 2 };

int run_scan(const options &opts);
int run_sanitize(const options &opts);

} // namespace cli

#endif
