#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "messages.h"
#include "paths.h"
#include "quarlen.h"

namespace cli {

namespace {

// The shape of the library's sanitize entry points.
using sanitize_fn = int (*)(const char *in_path, const char *out_path);

sanitize_fn entry_point(sanitize_mode mode)
{
    switch (mode) {
    case sanitize_mode::js: return quarlen_remove_js;
    case sanitize_mode::attachments: return quarlen_remove_attachments;
    case sanitize_mode::actions: return quarlen_remove_actions;
    case sanitize_mode::full: break;
    }
    return quarlen_full;
}

// What a batch must know to keep its outputs off its inputs.
struct batch {
    sanitize_fn fn;
    std::string dir;
    std::vector<file_id> inputs;
    std::set<std::string> names; // base names already claimed
};

// The library replaces an existing output only once the new file is
// complete, so a failure costs nothing that was there before.
std::string sanitize_to(sanitize_fn fn, const std::string &in, const std::string &out)
{
    if (fn(in.c_str(), out.c_str()))
        return {};
    return quarlen_last_error();
}

bool names_an_input(const batch &b, const file_id &id)
{
    for (const file_id &in : b.inputs)
        if (in == id)
            return true;
    return false;
}

// Why in must not be written into the batch's directory, or "".
std::string refusal(batch &b, const std::string &in, const std::string &out)
{
    std::string name = base_name(in);
    if (name.empty())
        return in + ": no file name to write under " + b.dir;
    if (!b.names.insert(name).second)
        return in + ": skipped, an earlier input has the same name " + name;
    if (names_an_input(b, identify(out)))
        return in + ": skipped, " + out + " would overwrite an input";
    return {};
}

int sanitize_into(batch &b, progress &p, const std::string &in)
{
    std::string out = join_path(b.dir, base_name(in));
    std::string err = refusal(b, in, out);
    if (err.empty())
        err = sanitize_to(b.fn, in, out);
    if (err.empty())
        return exit_ok;
    print_error(p, err);
    return exit_failed;
}

std::string check_dir(const std::string &dir)
{
    if (is_directory(dir))
        return {};
    int e = identify(dir).found ? ENOTDIR : ENOENT;
    return "cannot write into " + dir + ": " + std::strerror(e);
}

int run_batch(const options &opts)
{
    progress p = progress_start(opts.files.size(), opts.quiet, "sanitizing");
    if (std::string err = check_dir(opts.out_dir); !err.empty()) {
        print_error(p, err);
        return exit_failed;
    }
    batch b{entry_point(opts.mode), opts.out_dir, {}, {}};
    for (const std::string &in : opts.files)
        b.inputs.push_back(identify(in));
    int status = exit_ok;
    for (size_t i = 0; i < opts.files.size(); i++) {
        progress_show(p, i, opts.files[i]);
        if (sanitize_into(b, p, opts.files[i]) != exit_ok)
            status = exit_failed;
    }
    progress_clear(p);
    return status;
}

int run_single(const options &opts)
{
    const std::string &in = opts.files[0], &out = opts.files[1];
    progress p = progress_start(1, true, "");
    std::string err = sanitize_to(entry_point(opts.mode), in, out);
    if (err.empty())
        return exit_ok;
    if (is_directory(out))
        err += " (use -o DIR to write into a directory)";
    print_error(p, err);
    return exit_failed;
}

} // namespace

int run_sanitize(const options &opts)
{
    return opts.have_out_dir ? run_batch(opts) : run_single(opts);
}

} // namespace cli
