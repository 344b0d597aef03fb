#include <cerrno>
#include <cstring>
#include <set>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "inputs.h"
#include "interrupt.h"
#include "jobs.h"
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

// The library replaces an existing output only once the new file is
// complete, so a failure costs nothing that was there before. A signal on
// the way is handled by interrupt.cpp, which must know where to look.
std::string sanitize_to(sanitize_fn fn, const std::string &in, const std::string &out)
{
    int hold = -1;
    if (std::string refused = check_output(out, &hold); !refused.empty())
        return refused;
    interrupt_watch(temp_dir_for(out));
    bool ok = fn(in.c_str(), out.c_str());
    interrupt_unwatch();
    if (hold >= 0)
        close(hold);
    if (ok)
        return {};
    return with_output_reason(with_input_reason(quarlen_last_error(), in, in), out);
}

// One file of the batch form: where it goes, or why it does not.
struct batch_item {
    std::string in, rel, out;
    std::string refused;
};

using file_key = std::pair<dev_t, ino_t>;

// Refusals are decided here, in the order of the inputs and before any
// output is made, so that they are the same however the work is spread:
// an output that is one of the inputs, a name an earlier input took.
std::vector<batch_item> plan(const std::string &dir, const std::vector<input> &inputs)
{
    std::set<file_key> ids;
    for (const input &in : inputs)
        if (file_id id = identify(in.path); id.found)
            ids.insert({id.dev, id.ino});
    std::set<std::string> names;
    std::vector<batch_item> items;
    for (const input &in : inputs) {
        batch_item it{in.path, in.rel, join_path(dir, in.rel), {}};
        file_id out_id;
        if (in.rel.empty())
            it.refused = in.path + ": no file name to write under " + dir;
        else if (!in.problem.empty())
            it.refused = in.problem;
        else if (!names.insert(in.rel).second)
            it.refused = in.path + ": skipped, an earlier input has the same name " + in.rel;
        else if (out_id = identify(it.out); out_id.found && ids.count({out_id.dev, out_id.ino}))
            it.refused = in.path + ": skipped, " + it.out + " would overwrite an input";
        items.push_back(std::move(it));
    }
    return items;
}

job_result sanitize_item(sanitize_fn fn, const std::string &dir, const batch_item &it)
{
    if (!it.refused.empty())
        return {exit_failed, it.refused};
    std::string err = make_parents(dir, it.rel);
    if (err.empty())
        err = sanitize_to(fn, it.in, it.out);
    return {err.empty() ? exit_ok : exit_failed, err};
}

int run_batch(const options &opts)
{
    progress none = progress_start(0, true, "");
    std::vector<input> inputs;
    if (std::string err = collect_inputs(opts, "sanitize", inputs); !err.empty()) {
        print_error(none, err);
        return exit_failed;
    }
    // Made only once the inputs are known to be readable as a list; the
    // refusals below compare outputs with inputs, so it exists before them.
    if (std::string err = make_dirs(opts.out_dir); !err.empty()) {
        print_error(none, err);
        return exit_failed;
    }
    std::vector<batch_item> items = plan(opts.out_dir, inputs);
    std::vector<std::string> names;
    for (const batch_item &it : items)
        names.push_back(it.in);
    progress p = progress_start(items.size(), opts.quiet, "sanitizing");
    sanitize_fn fn = entry_point(opts.mode);
    int status = exit_ok;
    long failed = 0;
    run_jobs(
        names, opts.jobs, p, [&](size_t i) { return sanitize_item(fn, opts.out_dir, items[i]); },
        [&](size_t, const job_result &r) {
            if (r.status == exit_ok)
                return;
            print_error(p, r.text);
            failed++;
            status = exit_failed;
        });
    progress_clear(p);
    if (opts.summary) {
        long files = (long)items.size();
        print_error(p, std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                           std::to_string(files - failed) + " written, " + std::to_string(failed) +
                           " failed");
    }
    return status;
}

int run_single(const options &opts)
{
    const std::string &in = opts.files[0], &out = opts.files[1];
    progress p = progress_start(1, true, "");
    std::string err =
        is_directory(in) ? in + ": is a directory" : sanitize_to(entry_point(opts.mode), in, out);
    if (err.empty()) {
        if (opts.summary)
            print_error(p, "1 file, 1 written, 0 failed");
        return exit_ok;
    }
    if (is_directory(out))
        err += " (use -o DIR to write into a directory)";
    print_error(p, err);
    if (opts.summary)
        print_error(p, "1 file, 0 written, 1 failed");
    return exit_failed;
}

} // namespace

int run_sanitize(const options &opts)
{
    return opts.have_out_dir ? run_batch(opts) : run_single(opts);
}

} // namespace cli
