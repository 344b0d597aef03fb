#include "outfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cleanup.h"
#include "paths.h"
#include "quarlen.h"

namespace cli {

namespace {

// Where the bytes end up: a symbolic link is followed, so that the link
// keeps pointing at the (new) file instead of being replaced by it.
std::string final_target(const std::string &out)
{
    struct stat st;
    if (lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return out;
    char *real = realpath(out.c_str(), nullptr);
    if (!real)
        return out; // dangling: the link itself is replaced
    std::string target = real;
    free(real);
    return target;
}

mode_t default_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// "dir/.name.quarlen-XXXXXX", with the name cut so the whole component
// stays well inside NAME_MAX.
std::string temp_template(const std::string &target)
{
    std::string name = base_name(target).substr(0, 200);
    return join_path(dir_name(target), "." + name + ".quarlen-XXXXXX");
}

std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Creates the temporary file with the final file's mode and owner.
std::string make_temp(const std::string &target, const std::string &out, std::string &tmp)
{
    tmp = temp_template(target);
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return "cannot open output file " + out + ": " + std::strerror(errno);
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        fchmod(fd, st.st_mode & 07777);
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not ours to give away: the new file stays with its creator.
        }
    } else {
        fchmod(fd, default_mode());
    }
    close(fd);
    return {};
}

std::string run_direct(sanitize_fn fn, const std::string &in, const std::string &out)
{
    if (fn(in.c_str(), out.c_str()))
        return {};
    return quarlen_last_error();
}

} // namespace

std::string sanitize_to(sanitize_fn fn, const std::string &in, const std::string &out)
{
    std::string target = final_target(out);
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            return "cannot open output file " + out + ": Is a directory";
        return run_direct(fn, in, out);
    }
    std::string tmp;
    if (std::string err = make_temp(target, out, tmp); !err.empty())
        return err;
    cleanup_track(tmp.c_str());
    std::string err;
    if (!fn(in.c_str(), tmp.c_str()))
        err = replace_all(quarlen_last_error(), tmp, out);
    else if (rename(tmp.c_str(), target.c_str()) != 0)
        err = "cannot replace " + out + ": " + std::strerror(errno);
    if (!err.empty())
        unlink(tmp.c_str());
    cleanup_untrack();
    return err;
}

} // namespace cli
