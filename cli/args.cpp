#include "args.h"

#include <cstring>
#include <string_view>

namespace cli {

namespace {

struct mode_flag {
    const char *flag;
    sanitize_mode mode;
};
constexpr mode_flag k_modes[] = {
    {"--full", sanitize_mode::full},
    {"--js", sanitize_mode::js},
    {"--attachments", sanitize_mode::attachments},
    {"--actions", sanitize_mode::actions},
};

// State carried across the arguments of one parse.
struct parser {
    options &opts;
    bool mode_seen = false;
    bool operands_only = false; // after "--"
};

bool is_help(std::string_view a) { return a == "--help" || a == "-h"; }
bool is_version(std::string_view a) { return a == "--version" || a == "-V"; }

std::string set_mode(parser &p, const mode_flag &m)
{
    if (p.opts.cmd != command::sanitize)
        return std::string("option ") + m.flag + " belongs to 'sanitize'";
    if (p.mode_seen && p.opts.mode != m.mode)
        return "choose one of --full, --js, --attachments, --actions";
    p.mode_seen = true;
    p.opts.mode = m.mode;
    return {};
}

std::string set_out_dir(parser &p, std::string dir)
{
    if (p.opts.cmd != command::sanitize)
        return "option -o belongs to 'sanitize'";
    if (dir.empty())
        return "-o needs a directory";
    if (p.opts.have_out_dir && p.opts.out_dir != dir)
        return "-o given twice";
    p.opts.have_out_dir = true;
    p.opts.out_dir = std::move(dir);
    return {};
}

// One option argument; i advances past a separate option value.
std::string take_option(parser &p, int argc, char **argv, int &i)
{
    std::string_view a = argv[i];
    if (a == "--quiet" || a == "-q") {
        p.opts.quiet = true;
        return {};
    }
    for (const mode_flag &m : k_modes)
        if (a == m.flag)
            return set_mode(p, m);
    if (a == "-o" || a == "--output-dir") {
        if (i + 1 >= argc)
            return std::string(a) + " needs a directory";
        return set_out_dir(p, argv[++i]);
    }
    if (a.starts_with("--output-dir="))
        return set_out_dir(p, std::string(a.substr(13)));
    if (a.starts_with("-o") && a.size() > 2)
        return set_out_dir(p, std::string(a.substr(2)));
    return "unknown option '" + std::string(a) + "'";
}

std::string check_operands(const options &o)
{
    if (o.cmd == command::scan && o.files.empty())
        return "scan needs at least one file";
    if (o.cmd != command::sanitize)
        return {};
    if (o.have_out_dir)
        return o.files.empty() ? "sanitize -o DIR needs at least one file" : "";
    if (o.files.size() != 2)
        return "sanitize needs IN and OUT, or -o DIR and files";
    return {};
}

// The first argument that is not a help or version request names the
// command; --help and --version win wherever they stand before "--".
std::string take_command(options &o, std::string_view a)
{
    if (a == "scan")
        o.cmd = command::scan;
    else if (a == "sanitize")
        o.cmd = command::sanitize;
    else if (a.starts_with("-"))
        return "unknown option '" + std::string(a) + "'";
    else
        return "unknown command '" + std::string(a) + "'";
    return {};
}

bool wants(int argc, char **argv, bool (*test)(std::string_view))
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++)
        if (test(argv[i]))
            return true;
    return false;
}

} // namespace

std::string parse_args(int argc, char **argv, options &opts)
{
    opts = options{};
    if (wants(argc, argv, is_help)) {
        opts.cmd = command::help;
        return {};
    }
    if (wants(argc, argv, is_version)) {
        opts.cmd = command::version;
        return {};
    }
    if (argc < 2)
        return "no command given";
    if (std::string err = take_command(opts, argv[1]); !err.empty())
        return err;
    parser p{opts};
    for (int i = 2; i < argc; i++) {
        std::string_view a = argv[i];
        if (!p.operands_only && a == "--") {
            p.operands_only = true;
        } else if (!p.operands_only && a.size() > 1 && a[0] == '-') {
            if (std::string err = take_option(p, argc, argv, i); !err.empty())
                return err;
        } else {
            opts.files.emplace_back(a);
        }
    }
    return check_operands(opts);
}

} // namespace cli
