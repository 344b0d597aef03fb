/*
 * Splits and joins path names as plain text, and asks the file system about identity, links and
 * directories. base_name and dir_name share the trimming of trailing slashes, so they agree on
 * where the last component lies.
 */
#include "paths.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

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
    // For "a/b//" end is 3, the slash is found at 1 and the result is "b".
    size_t slash = path.rfind('/', end - 1);
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end - start);
}

std::string dir_name(const std::string &path)
{
    size_t end = end_without_slashes(path);
    size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    // No slash before the last component: "a" gives ".", while "/" and "///" give "/".
    if (slash == std::string::npos)
        return path.empty() || path[0] != '/' ? "." : "/";
    // Drops a run of slashes, so "a//b" gives "a".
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
    // The limit on hops ends a loop of links that point at each other.
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char text[PATH_MAX];
        ssize_t n = readlink(p.c_str(), text, sizeof text - 1);
        if (n <= 0)
            break;
        // readlink writes no terminating NUL, so the length has to come from n.
        std::string next(text, (size_t)n);
        // A relative link text counts from the directory holding the link, not from the working
        // directory.
        p = next[0] == '/' ? next : join_path(dir_name(p), next);
    }
    return dir_name(p);
}

std::string make_parents(const std::string &dir, const std::string &rel)
{
    // For "a/b/c.pdf" this makes a, then a/b; the last component is left to the caller.
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        std::string sub = join_path(dir, rel.substr(0, slash));
        if (mkdir(sub.c_str(), 0777) != 0 && errno != EEXIST)
            return "cannot make directory " + sub + ": " + std::strerror(errno);
    }
    return {};
}

} // namespace cli
