// File-name arithmetic and file identity for the sanitize command.
#ifndef QUARLEN_CLI_PATHS_H
#define QUARLEN_CLI_PATHS_H

#include <string>
#include <sys/types.h>

namespace cli {

// The last component of path, ignoring trailing slashes; empty when the
// path has none (for "/" or "").
std::string base_name(const std::string &path);

// The directory part of path: "." when it has none.
std::string dir_name(const std::string &path);

// dir joined with name by exactly one slash.
std::string join_path(const std::string &dir, const std::string &name);

// Device and inode of an existing file; found is false when stat fails.
struct file_id {
    bool found = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const file_id &o) const
    {
        return found && o.found && dev == o.dev && ino == o.ino;
    }
};
file_id identify(const std::string &path);

bool is_directory(const std::string &path);

// The directory the library makes its temporary file in for a sanitize to
// out: out's own, or that of the file a chain of symbolic links at out
// ends in.
std::string temp_dir_for(const std::string &out);

// Why out cannot take a sanitize's output, found before the library is
// called (and after it fails, for the reason the system gives), or an
// empty text. A named pipe with no reader is refused here: the library's
// open of it would wait for one for ever. For a pipe that has one, *hold
// (when given) is left open on it: a reader waiting in its own open is let
// through by ours, and would see the end of the data if ours closed before
// the library's open.
std::string check_output(const std::string &out, int *hold = nullptr);

// The library's messages for a file it could not open name no reason; the
// program finds it out with an open of its own: message with ": <reason>"
// added, or message as it stands when it already says more or the
// reason cannot be found.
std::string with_input_reason(const std::string &message, const std::string &path,
                              const std::string &shown);
std::string with_output_reason(const std::string &message, const std::string &out);

// Makes dir and every missing directory above it (mkdir -p). Returns an
// empty text, or why one could not be made.
std::string make_dirs(const std::string &dir);

// Makes the directories of rel's leading components under dir, as needed.
// Returns an empty text, or why one could not be made.
std::string make_parents(const std::string &dir, const std::string &rel);

} // namespace cli

#endif
