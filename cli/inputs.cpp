#include "inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "paths.h"

namespace cli {

namespace {

std::string read_all(FILE *f, bool &ok)
{
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    ok = !ferror(f);
    return data;
}

// The names of a --files-from list. Empty names (blank lines, a final
// separator) are passed over.
std::string read_name_list(const options &opts, std::vector<std::string> &names)
{
    bool from_stdin = opts.files_from == "-";
    FILE *f = from_stdin ? stdin : fopen(opts.files_from.c_str(), "rb");
    if (!f)
        return "cannot read the file list " + opts.files_from + ": " + std::strerror(errno);
    bool ok;
    std::string data = read_all(f, ok);
    int err = errno;
    if (!from_stdin)
        fclose(f);
    if (!ok)
        return "cannot read the file list " + opts.files_from + ": " + std::strerror(err);
    // Without -0 a NUL cannot be part of a name: such a list comes from
    // find -print0 or the like, and read by lines it would be one "file"
    // named by all of them.
    if (!opts.null_separated && data.find('\0') != std::string::npos)
        return "the file list " + opts.files_from +
               " holds a NUL byte, which no file name can; for a NUL-separated list "
               "(find -print0) use -0";
    char sep = opts.null_separated ? '\0' : '\n';
    size_t start = 0;
    while (start <= data.size()) {
        size_t end = data.find(sep, start);
        if (end == std::string::npos)
            end = data.size();
        if (end > start)
            names.emplace_back(data, start, end - start);
        start = end + 1;
    }
    return {};
}

// A directory's identity, so that one reached twice (a bind mount inside
// itself) is walked once.
using dir_key = std::pair<dev_t, ino_t>;

struct walker {
    const options &opts;
    std::string root;
    std::set<dir_key> seen;
    std::vector<input> found;
};

bool wanted(const walker &w, const char *name)
{
    return w.opts.all_files || has_pdf_suffix(name);
}

// The kind of an entry: a directory to walk, or something to take as a
// file. Symbolic links are looked through only to see that they name a
// directory, which is then left alone; a dangling link or a loop of links
// is a file that will fail to open.
enum class kind { walk, skip, file };

kind kind_of(const std::string &path, unsigned char type)
{
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (lstat(path.c_str(), &st) != 0)
            return kind::file;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR)
        return kind::walk;
    if (type == DT_LNK && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return kind::skip;
    return kind::file;
}

void walk(walker &w)
{
    std::vector<std::string> pending{""}; // directories relative to root
    while (!pending.empty()) {
        std::string rel = std::move(pending.back());
        pending.pop_back();
        std::string dir = rel.empty() ? w.root : join_path(w.root, rel);
        struct stat st;
        if (stat(dir.c_str(), &st) == 0 && !w.seen.insert({st.st_dev, st.st_ino}).second)
            continue;
        DIR *d = opendir(dir.c_str());
        if (!d) {
            w.found.push_back({dir, rel, "cannot read directory " + dir + ": " + std::strerror(errno), {}});
            continue;
        }
        while (struct dirent *e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            std::string child_rel = rel.empty() ? e->d_name : rel + "/" + e->d_name;
            std::string child = join_path(w.root, child_rel);
            kind k = kind_of(child, e->d_type);
            if (k == kind::walk)
                pending.push_back(child_rel);
            else if (k == kind::file && wanted(w, e->d_name))
                w.found.push_back({child, child_rel, {}, {}});
        }
        closedir(d);
    }
    // Byte order of the whole path, as `LC_ALL=C sort` gives: the same
    // whatever order the directory lists its entries in.
    std::sort(w.found.begin(), w.found.end(),
              [](const input &a, const input &b) { return a.rel < b.rel; });
}

std::string stdin_temp_name;

// Copies standard input to a temporary file; the name the library is to
// open, or a problem.
input stdin_input()
{
    input in{"-", "-", {}, {}};
    const char *tmp = getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/.quarlen-stdin-XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        in.problem = "cannot make a temporary file for standard input in " + dir_name(name) +
                     ": " + std::strerror(errno);
        return in;
    }
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (access(proc.c_str(), F_OK) == 0)
        unlink(name.c_str()); // reached through the descriptor from now on
    else
        stdin_temp_name = name, proc = name;
    char buf[65536];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            in.problem = std::string("cannot read standard input: ") + std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t at = 0; at < n;) {
            ssize_t w = write(fd, buf + at, (size_t)(n - at));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                in.problem = "cannot copy standard input to " + dir_name(name) + ": " +
                             std::strerror(w < 0 ? errno : EIO);
                return in;
            }
            at += w;
        }
    }
    in.open_as = proc; // the descriptor stays open until the program ends
    return in;
}

// operand: named on the command line, where "-" is standard input; a list
// names files, and "-" there is a file of that name.
void add_operand(const options &opts, const char *verb, const std::string &path, bool operand,
                 std::vector<input> &out)
{
    if (operand && path == "-" && opts.cmd == command::scan) {
        out.push_back(stdin_input());
        return;
    }
    if (!is_directory(path)) {
        out.push_back({path, base_name(path), {}, {}});
        return;
    }
    if (!opts.recursive) {
        out.push_back({path, base_name(path),
                       path + ": is a directory (use -r to " + verb + " the files in it)", {}});
        return;
    }
    walker w{opts, path, {}, {}};
    walk(w);
    for (input &in : w.found)
        out.push_back(std::move(in));
}

} // namespace

void stdin_input_done()
{
    if (!stdin_temp_name.empty())
        unlink(stdin_temp_name.c_str());
    stdin_temp_name.clear();
}

bool has_pdf_suffix(const std::string &name)
{
    if (name.size() < 4)
        return false;
    const char *end = name.c_str() + name.size() - 4;
    return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'd' &&
           (end[3] | 0x20) == 'f';
}

std::string collect_inputs(const options &opts, const char *verb, std::vector<input> &out)
{
    std::vector<std::string> listed;
    if (opts.have_files_from)
        if (std::string err = read_name_list(opts, listed); !err.empty())
            return err;
    for (const std::string &f : opts.files)
        add_operand(opts, verb, f, true, out);
    for (const std::string &f : listed)
        add_operand(opts, verb, f, false, out);
    return {};
}

} // namespace cli
