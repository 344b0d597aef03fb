// Removal of a half-made temporary file when the program is interrupted.
#ifndef QUARLEN_CLI_CLEANUP_H
#define QUARLEN_CLI_CLEANUP_H

namespace cli {

// Installs handlers for SIGINT, SIGTERM and SIGHUP that delete the tracked
// file and then end the program by the same signal.
void cleanup_install();

// Tracks one path at a time; the text must stay alive until untracked.
void cleanup_track(const char *path);
void cleanup_untrack();

} // namespace cli

#endif
