/*
 * Turns argv into an options value, stopping at the first usage error. Errors travel as text: an
 * empty string means success, and any other is handed straight back up to the caller of
 * parse_args. Help and version requests are looked for first, then the command is read, because
 * many of the option setters check it before they accept anything. Each remaining argument becomes
 * either an operand or an option that a setter checks and stores. Rules that span several options
 * wait until the whole line has been read, so the order of options does not matter to them.
 */
#include "args.h"

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace cli {

namespace {

struct mode_flag {
    const char *flag;
    sanitize_mode mode;
};
// set_mode's refusal text spells these flags out by hand, so a change here needs the same change
// there.
constexpr mode_flag k_modes[] = {
    {"--full", sanitize_mode::full},
    {"--js", sanitize_mode::js},
    {"--attachments", sanitize_mode::attachments},
    {"--actions", sanitize_mode::actions},
};

// State carried across the arguments of one parse.
struct parser {
    // The caller's own object, written as parsing goes; after an error it holds whatever was set
    // up to that point.
    options &opts;
    // opts.mode starts out as full, so its value alone cannot tell an explicit --full from no mode
    // flag.
    bool mode_seen = false;
    bool operands_only = false; // after "--"
};

bool is_help(std::string_view a) { return a == "--help" || a == "-h"; }
bool is_version(std::string_view a) { return a == "--version" || a == "-V"; }

std::string set_mode(parser &p, const mode_flag &m)
{
    if (p.opts.cmd != command::sanitize)
        return std::string("option ") + m.flag + " belongs to 'sanitize'";
    // Repeating the same mode is accepted: "--js --js" passes, "--js --full" is refused.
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
    // The same directory twice is harmless, but the comparison is of text: "out" and "out/" count
    // as different.
    if (p.opts.have_out_dir && p.opts.out_dir != dir)
        return "-o given twice";
    p.opts.have_out_dir = true;
    p.opts.out_dir = std::move(dir);
    return {};
}

// Taken with either command; when given more than once, the last one wins.
std::string set_jobs(parser &p, std::string_view v)
{
    // 0 asks for one worker per processor.
    int n = 0;
    // At most five digits keep n at or below 99999, so the sum below cannot overflow an int before
    // it is compared with max_jobs. Leading zeros count towards the five: "0004" is 4, "000004" is
    // refused.
    if (v.empty() || v.size() > 5)
        return "-j needs a number from 0 to " + std::to_string(max_jobs);
    for (char c : v) {
        if (c < '0' || c > '9')
            return "-j needs a number from 0 to " + std::to_string(max_jobs);
        n = n * 10 + (c - '0');
    }
    if (n > max_jobs)
        return "-j needs a number from 0 to " + std::to_string(max_jobs);
    if (n == 0) {
        // sysconf returns -1 when it cannot tell, which becomes one worker; a count above max_jobs
        // is cut to it.
        long cores = sysconf(_SC_NPROCESSORS_ONLN);
        n = cores < 1 ? 1 : cores > max_jobs ? max_jobs : (int)cores;
    }
    p.opts.jobs = n;
    return {};
}

std::string set_format(parser &p, std::string_view v)
{
    if (p.opts.cmd != command::scan)
        return "option --format belongs to 'scan'";
    if (v == "json")
        p.opts.format = line_format::json;
    else if (v == "text")
        p.opts.format = line_format::text;
    else
        return "--format is json or text";
    return {};
}

std::string set_fail_on(parser &p, std::string_view v)
{
    if (p.opts.cmd != command::scan)
        return "option --fail-on belongs to 'scan'";
    if (p.opts.fail_on.set)
        return "--fail-on given twice";
    return parse_policy(v, p.opts.fail_on);
}

std::string set_files_from(parser &p, std::string v)
{
    if (v.empty())
        return "--files-from needs a file ('-' for standard input)";
    // Unlike -o, a second list is refused even when it names the same file.
    if (p.opts.have_files_from)
        return "--files-from given twice";
    p.opts.have_files_from = true;
    p.opts.files_from = std::move(v);
    return {};
}

// An option that takes a value, in any of its spellings: "-x V", "-xV",
// "--long V", "--long=V". value is set and true when a matches; err is set
// when the value is missing.
bool valued(int argc, char **argv, int &i, const char *shrt, const char *lng,
            std::string &value, std::string &err)
{
    std::string_view a = argv[i];
    std::string_view l = lng;
    if ((shrt && a == shrt) || a == l) {
        if (i + 1 >= argc) {
            err = std::string(a) + " needs a value";
            return true;
        }
        // Leaves i on the value, so the caller's loop steps past it. The next argument is taken
        // whatever it looks like: in "--jobs --quiet" the value is "--quiet".
        value = argv[++i];
        return true;
    }
    // The '=' must follow the name directly: "--jobs=4" gives "4", while "--jobsx" does not match.
    // "--jobs=" gives an empty value, which is left to the setter to judge.
    if (a.size() > l.size() && a.starts_with(l) && a[l.size()] == '=') {
        value = std::string(a.substr(l.size() + 1));
        return true;
    }
    if (shrt && a.size() > 2 && a.starts_with(shrt)) {
        value = std::string(a.substr(2));
        return true;
    }
    return false;
}

// The flags without a value, by their spellings.
struct flag {
    char shrt; // 0: none
    const char *lng;
    // A pointer to member lets one table serve both the short and the long spellings.
    bool options::*field;
};
constexpr flag k_flags[] = {
    {'q', "--quiet", &options::quiet},
    {'r', "--recursive", &options::recursive},
    {0, "--all-files", &options::all_files},
    {'0', "--null", &options::null_separated},
    {0, "--summary", &options::summary},
    {'i', "--infected", &options::infected},
    {0, "--explain", &options::explain},
};

// take_short calls this only for 'o' and 'j', so whatever is not 'o' is the job count.
std::string set_valued(parser &p, char shrt, std::string value)
{
    if (shrt == 'o')
        return set_out_dir(p, std::move(value));
    return set_jobs(p, value);
}

// Short options, alone or run together as "-rq", "-rj4", "-0r", "-oDIR":
// flags up to the first option that takes a value, which takes the rest
// of the argument or, when that is empty, the next one.
std::string take_short(parser &p, int argc, char **argv, int &i)
{
    std::string_view a = argv[i];
    for (size_t k = 1; k < a.size(); k++) {
        char c = a[k];
        if (c == 'o' || c == 'j') {
            // In "-rj4", r sets its flag and j takes "4". In "-jr" the "r" is j's value, and
            // set_jobs refuses it.
            if (k + 1 < a.size())
                return set_valued(p, c, std::string(a.substr(k + 1)));
            if (i + 1 >= argc)
                return std::string("-") + c + " needs a value";
            return set_valued(p, c, argv[++i]);
        }
        const flag *f = nullptr;
        for (const flag &x : k_flags)
            if (x.shrt && x.shrt == c)
                f = &x;
        if (!f) {
            std::string opt = std::string("-") + c;
            return a.size() == 2 ? "unknown option '" + opt + "'"
                                 : "unknown option '" + opt + "' in '" + std::string(a) + "'";
        }
        p.opts.*f->field = true;
    }
    return {};
}

// One option argument; i advances past a separate option value.
std::string take_option(parser &p, int argc, char **argv, int &i)
{
    std::string_view a = argv[i];
    // Reading a[1] relies on parse_args passing only arguments longer than one character.
    if (a[1] != '-')
        return take_short(p, argc, argv, i);
    // Flags must match exactly, so "--quiet=1" falls through to the unknown option error.
    for (const flag &f : k_flags)
        if (a == f.lng) {
            p.opts.*f.field = true;
            return {};
        }
    for (const mode_flag &m : k_modes)
        if (a == m.flag)
            return set_mode(p, m);
    // Both can be shared by the calls below, since valued leaves them untouched when it returns
    // false. When it returns true, a non-empty err means the value was missing.
    std::string value, err;
    if (valued(argc, argv, i, nullptr, "--output-dir", value, err))
        return err.empty() ? set_out_dir(p, std::move(value)) : err;
    if (valued(argc, argv, i, nullptr, "--jobs", value, err))
        return err.empty() ? set_jobs(p, value) : err;
    if (valued(argc, argv, i, nullptr, "--files-from", value, err))
        return err.empty() ? set_files_from(p, std::move(value)) : err;
    if (valued(argc, argv, i, nullptr, "--format", value, err))
        return err.empty() ? set_format(p, value) : err;
    if (valued(argc, argv, i, nullptr, "--fail-on", value, err))
        return err.empty() ? set_fail_on(p, value) : err;
    return "unknown option '" + std::string(a) + "'";
}

// Runs once all arguments are in, so "-0 --files-from L" is as good as the reverse. The first
// broken rule is the one reported.
std::string check_operands(const options &o)
{
    if (o.null_separated && !o.have_files_from)
        return "-0 belongs to --files-from";
    if (o.all_files && !o.recursive)
        return "--all-files belongs to -r (it chooses the files taken from directories)";
    // These two flags are set from k_flags without a look at the command, so it is checked here.
    if (o.infected && o.cmd != command::scan)
        return "option -i belongs to 'scan'";
    if (o.explain && o.cmd != command::scan)
        return "option --explain belongs to 'scan'";
    // Counts every "-" operand, including one that came after "--".
    long dashes = 0;
    for (const std::string &f : o.files)
        dashes += f == "-";
    if (dashes > 0 && o.cmd == command::sanitize)
        return "sanitize reads and writes named files; '-' (standard input or output) is not one";
    if (dashes > 1)
        return "'-' (standard input) given twice";
    if (dashes > 0 && o.have_files_from && o.files_from == "-")
        return "standard input cannot be both a file ('-') and the list (--files-from -)";
    bool listed = o.have_files_from; // the list may be empty, and that is fine
    if (o.cmd == command::scan && o.files.empty() && !listed)
        return "scan needs at least one file";
    if (o.cmd != command::sanitize)
        return {};
    if (o.have_out_dir)
        return o.files.empty() && !listed ? "sanitize -o DIR needs at least one file" : "";
    // The IN OUT form has room for one output name only, while a directory or a list may bring
    // many inputs.
    if (o.recursive || listed)
        return std::string(o.recursive ? "-r" : "--files-from") + " with sanitize needs -o DIR";
    if (o.files.size() != 2)
        return "sanitize needs IN and OUT, or -o DIR and files";
    return {};
}

// The first argument that is not a help or version request names the
// command; --help and --version win wherever they stand before "--".
std::string take_command(options &o, std::string_view a)
{
    // Only argv[1] is tried as the command, so an option placed before it, as in "-q scan", is
    // reported as unknown.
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
    // Stopping at "--" lets "scan -- --help" name a file called "--help". Only whole arguments are
    // tested, so the h in "-rh" is not a help request.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++)
        if (test(argv[i]))
            return true;
    return false;
}

} // namespace

std::string parse_args(int argc, char **argv, options &opts)
{
    // Clears anything left from earlier use of the object, since several setters refuse an option
    // they find already set.
    opts = options{};
    // Tested before version, so a line with both shows help; also before the argument count and
    // the command, so "--help" needs no command.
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
        // Only the first "--" is a marker; a second one is taken as a file name.
        if (!p.operands_only && a == "--") {
            p.operands_only = true;
        } else if (!p.operands_only && a.size() > 1 && a[0] == '-') {
            if (std::string err = take_option(p, argc, argv, i); !err.empty())
                return err;
        } else {
            // A lone "-" and an empty argument also land here, as the option test wants more than
            // one character.
            opts.files.emplace_back(a);
        }
    }
    return check_operands(opts);
}

} // namespace cli
