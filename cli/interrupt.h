// What the program does when it is told to stop (SIGINT, SIGTERM, SIGHUP):
// no file of its own left behind, its worker processes stopped with it, and
// the exit status shells give a process stopped by that signal (128 + the
// signal's number: 130, 143, 129).
//
// The library writes a sanitize's output into a temporary file beside the
// output and installs no handlers of its own. Where the file system allows,
// that file has no name until it is complete, and vanishes with the process;
// elsewhere it is named ".quarlen-<pid>-...tmp". So around each sanitize
// call the program names the directory the library writes into, and the
// handler removes from it the temporary files that carry this process's own
// id, which no other running process can have made.
#ifndef QUARLEN_CLI_INTERRUPT_H
#define QUARLEN_CLI_INTERRUPT_H

#include <string>
#include <sys/types.h>

namespace cli {

// Installs the handlers; once, before any work.
void interrupt_install();

// The directory a sanitize call about to start may leave a temporary file
// in, and the end of that call.
void interrupt_watch(const std::string &dir);
void interrupt_unwatch();

// Worker processes the handler stops and waits for before it exits.
void interrupt_add_worker(pid_t pid);
void interrupt_remove_worker(pid_t pid);
// In a new worker: the parent's workers are not its own.
void interrupt_forget_workers();

} // namespace cli

#endif
