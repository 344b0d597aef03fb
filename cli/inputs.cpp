#include "inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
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
            w.found.push_back({dir, rel, "cannot read directory " + dir + ": " + std::strerror(errno)});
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
                w.found.push_back({child, child_rel, {}});
        }
        closedir(d);
    }
    // Byte order of the whole path, as `LC_ALL=C sort` gives: the same
    // whatever order the directory lists its entries in.
    std::sort(w.found.begin(), w.found.end(),
              [](const input &a, const input &b) { return a.rel < b.rel; });
}

void add_operand(const options &opts, const char *verb, const std::string &path,
                 std::vector<input> &out)
{
    if (!is_directory(path)) {
        out.push_back({path, base_name(path), {}});
        return;
    }
    if (!opts.recursive) {
        out.push_back({path, base_name(path),
                       path + ": is a directory (use -r to " + verb + " the files in it)"});
        return;
    }
    walker w{opts, path, {}, {}};
    walk(w);
    for (input &in : w.found)
        out.push_back(std::move(in));
}

} // namespace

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
        add_operand(opts, verb, f, out);
    for (const std::string &f : listed)
        add_operand(opts, verb, f, out);
    return {};
}

} // namespace cli
