// Everything the program says besides its results: help, version, errors.
#ifndef QUARLEN_CLI_MESSAGES_H
#define QUARLEN_CLI_MESSAGES_H

#include <string>

#include "progress.h"

namespace cli {

void print_help();
void print_version();

// One line on stderr: "quarlen: <problem>; try 'quarlen --help'".
void print_usage_error(const std::string &problem);

// "quarlen: <message>" on stderr, after taking down the progress line.
void print_error(progress &p, const std::string &message);

// One line of results on stdout; the progress line goes first when both
// share the terminal.
void print_line(progress &p, const std::string &line);

} // namespace cli

#endif
