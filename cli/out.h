// The result lines on standard output, in a buffer of the program's own
// rather than stdio's, so that a signal that stops the program can still
// write out the lines that were finished: a scan interrupted with its
// output redirected keeps every line it had printed. On a terminal each
// line goes out at once.
#ifndef QUARLEN_CLI_OUT_H
#define QUARLEN_CLI_OUT_H

#include <string>

namespace cli {

// Appends one line and its newline; written out when the buffer fills,
// at once on a terminal, or at out_flush().
void out_line(const std::string &line);

// Writes out what is buffered. False once any write has failed; the
// first failure's errno is kept in out_errno().
bool out_flush();
int out_errno();

// In a new worker process: the parent's lines are not its own to write.
void out_forget();

// From the signal handler (async-signal-safe): writes the buffered lines
// as far as standard output takes them without waiting.
void out_flush_from_signal();

} // namespace cli

#endif
