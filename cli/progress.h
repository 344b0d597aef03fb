// A one-line progress display on stderr for batches of several files.
#ifndef QUARLEN_CLI_PROGRESS_H
#define QUARLEN_CLI_PROGRESS_H

#include <cstddef>
#include <string>

namespace cli {

struct progress {
    bool on = false;
    bool drawn = false; // a line is on the screen and must be cleared
    size_t total = 0;
    const char *verb = "";
};

// Shows progress only for several files, when stderr is a terminal and
// the user did not ask for quiet.
progress progress_start(size_t total, bool quiet, const char *verb);

// "quarlen: 3/10 done, scanning <file>" in place of the previous line.
void progress_show(progress &p, size_t done, const std::string &file);

// Removes the line, before other output and at the end.
void progress_clear(progress &p);

} // namespace cli

#endif
