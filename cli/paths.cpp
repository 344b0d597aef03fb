/*
 * Splits and joins path names as plain text, and asks the system what a path is, whether an output
 * could be written there and why an open failed. The text functions never touch the file system,
 * so they leave "." and ".." as they are. The checks return an empty string for success and a
 * finished message otherwise. check_output serves both before a sanitize and after a failed one,
 * when with_output_reason runs it again to find the cause. Each answer holds only for the moment
 * it was asked.
 */
#include "paths.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// Gives the length of path without its trailing slashes: 3 for "a/b//", and 0 for "/" or an empty
// path, which callers must test before using end - 1.
size_t end_without_slashes(const std::string &path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        end--;
    return end;
}

} // namespace

std::string base_name(const std::string &path)
{
    size_t end = end_without_slashes(path);
    if (end == 0)
        return {};
    // For "a/b//" end is 3, the search starts at index 2 and finds the slash at 1, and the result
    // is "b".
    size_t slash = path.rfind('/', end - 1);
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end - start);
}

std::string dir_name(const std::string &path)
{
    size_t end = end_without_slashes(path);
    size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    // No slash before the last component: "a" gives ".", while "/" and "//", which have no
    // component at all, give "/".
    if (slash == std::string::npos)
        return path.empty() || path[0] != '/' ? "." : "/";
    // Drops a run of slashes between the parts, so "a//b" gives "a". If the run reaches the start
    // of the path, the directory is the root.
    while (slash > 0 && path[slash - 1] == '/')
        slash--;
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join_path(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

file_id identify(const std::string &path)
{
    struct stat st;
    file_id id;
    // stat follows symbolic links, so a link and its target get the same identity. On failure
    // found stays false, and such an id compares unequal to everything, itself included.
    if (stat(path.c_str(), &st) != 0)
        return id;
    id.found = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
}

bool is_directory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string temp_dir_for(const std::string &out)
{
    std::string p = out;
    // The hop limit ends the walk when links point at each other in a circle.
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char text[PATH_MAX];
        ssize_t n = readlink(p.c_str(), text, sizeof text - 1);
        if (n <= 0)
            break;
        std::string next(text, (size_t)n);
        // A relative link text counts from the directory of the link, not from the working
        // directory: "d/l" pointing to "../e/f" becomes "d/../e/f", and the result is "d/../e".
        p = next[0] == '/' ? next : join_path(dir_name(p), next);
    }
    return dir_name(p);
}

// *hold is set only for a pipe that has a reader, so the caller must give it a starting value and
// must close the descriptor it receives.
std::string check_output(const std::string &out, int *hold)
{
    std::string cannot = "cannot open output file " + out + ": ";
    struct stat st;
    if (stat(out.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return cannot + std::strerror(EISDIR);
        if (S_ISFIFO(st.st_mode)) {
            // O_NONBLOCK makes the open of a pipe without a reader fail at once with ENXIO instead
            // of waiting.
            int fd = open(out.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno == ENXIO)
                return out + ": a named pipe with no reader; nothing written";
            if (fd < 0)
                return cannot + std::strerror(errno);
            if (hold)
                *hold = fd;
            else
                close(fd);
            return {};
        }
        if (!S_ISREG(st.st_mode))
            return {}; // a device: written as it stands
    } else if (errno != ENOENT) {
        return cannot + std::strerror(errno);
    }
    // A new file, or one replaced by renaming a new one over it: either
    // way the file is made in the directory.
    std::string dir = temp_dir_for(out);
    if (stat(dir.c_str(), &st) != 0)
        return cannot + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return cannot + std::strerror(ENOTDIR);
    // Making and renaming an entry needs write and search permission on the directory. The
    // permissions of an existing file are not checked, as it is replaced and not written into.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return cannot + std::strerror(errno);
    return {};
}

std::string with_input_reason(const std::string &message, const std::string &path,
                              const std::string &shown)
{
    // Only the exact bare message is extended; any other text already says more and is passed on.
    if (message != "cannot open " + path)
        return message;
    // O_NONBLOCK keeps this from waiting on a named pipe without a writer. If the open now
    // succeeds there is no reason to give, and only the name is changed to the shown one.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return "cannot open " + shown;
    }
    return "cannot open " + shown + ": " + std::strerror(errno);
}

std::string with_output_reason(const std::string &message, const std::string &out)
{
    if (message != "cannot open output file " + out)
        return message;
    std::string found = check_output(out);
    return found.empty() ? message : found;
}

std::string make_dirs(const std::string &dir)
{
    // Starts at index 1 so that the root of an absolute path is not made. "a/b" makes "a", then
    // "a/b"; pieces ending in a slash, from "a//b" or "a/b/", are skipped as already made.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        std::string sub = slash == std::string::npos ? dir : dir.substr(0, slash);
        if (!sub.empty() && sub.back() != '/' && mkdir(sub.c_str(), 0777) != 0 && errno != EEXIST)
            return "cannot make directory " + sub + ": " + std::strerror(errno);
        if (slash == std::string::npos)
            break;
    }
    // EEXIST was accepted above even when the name belongs to a plain file, so the end result is
    // checked here.
    if (!is_directory(dir))
        return "cannot write into " + dir + ": " + std::strerror(identify(dir).found ? ENOTDIR : ENOENT);
    return {};
}

std::string make_parents(const std::string &dir, const std::string &rel)
{
    // Only pieces that end before a slash are made: "x/y/f.pdf" makes x and x/y under dir and
    // leaves the last component alone. dir must exist already, since mkdir makes one level at a
    // time.
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        std::string sub = join_path(dir, rel.substr(0, slash));
        if (mkdir(sub.c_str(), 0777) != 0 && errno != EEXIST)
            return "cannot make directory " + sub + ": " + std::strerror(errno);
    }
    return {};
}

} // namespace cli
