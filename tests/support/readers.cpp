/*
 * Runs PDF tools through the shell and turns their output into strings, line lists and counts that
 * tests can compare. Walker output is grouped by file path first, and the line filters then work
 * on one file's list. A failed walker or qpdf run comes back as data, an error line or a large
 * count.
 */
#include "readers.h"

#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

#include "fixture.h"
#include "quarlen.h"

namespace fx {

bool ci()
{
    const char *v = getenv("CI");
    // The null test must come first, since a std::string cannot be built from a null pointer. Only
    // the exact text "true" counts, so CI=1 gives false.
    return v && std::string(v) == "true";
}

std::string readers_missing(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools) {
        if (std::string(tool) == "pikepdf") {
            // Debian's module belongs to /usr/bin/python3, which need not be
            // the python3 first on PATH.
            if (system("/usr/bin/python3 -c 'import pikepdf' >/dev/null 2>&1") != 0)
                return "/usr/bin/python3 with pikepdf (python3-pikepdf) not installed";
        } else if (!have_tool(tool)) {
            return std::string(tool) + " not installed";
        }
    }
    return "";
}

std::string shell_arg(const std::string &path) { return "'" + path + "'"; }

std::map<std::string, std::vector<std::string>> walk_all(const std::vector<std::string> &paths,
                                                         bool contents)
{
    std::string cmd = "/usr/bin/python3 " + shell_arg(QUARLEN_TEST_WALKER);
    if (contents)
        cmd += " --contents";
    for (const auto &p : paths)
        cmd += " " + shell_arg(p);
    command_result r = run_command(cmd);
    std::map<std::string, std::vector<std::string>> found;
    if (r.status != 0) {
        for (const auto &p : paths)
            found[p].push_back("error: " + r.out);
        return found;
    }
    std::istringstream lines(r.out);
    std::string at;
    for (std::string line; std::getline(lines, line);) {
        // A header such as "== a.pdf" makes "a.pdf" the key for the lines after it. Lines before
        // the first header land under the empty key, and a header with no lines after it adds no
        // entry.
        if (line.rfind("== ", 0) == 0)
            at = line.substr(3);
        else if (!line.empty())
            found[at].push_back(line);
    }
    return found;
}

// Indexing the map yields an empty list when the walker printed nothing for the path.
std::vector<std::string> walk(const std::string &path) { return walk_all({path})[path]; }

std::vector<std::string> starting(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

bool holds_kind(const std::vector<std::string> &lines, const std::string &kind)
{
    // The colon makes the whole kind match, so "js" does not accept a line starting "jsx:".
    return !starting(lines, kind + ":").empty() || !starting(lines, "error:").empty();
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const auto &l : lines)
        all += "  " + l + "\n";
    return all;
}

int qpdf_problems(const std::string &path)
{
    command_result r = run_command("qpdf --check " + shell_arg(path));
    int problems = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("WARNING") != std::string::npos)
            problems++;
    // A run that did not exit normally, such as one ended by a signal, has no exit code; 99 puts
    // it among the errors.
    int code = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 99;
    if (code != 0 && code != 3)
        problems += 1000;
    return problems;
}

std::string page_text(const std::string &path)
{
    // run_command joins standard error to the output after the command, so
    // the braces are what keep pdftotext's own messages out.
    return run_command("{ pdftotext " + shell_arg(path) + " - 2>/dev/null; }").out;
}

const std::vector<mode_run> &modes()
{
    static const std::vector<mode_run> table = {
        {"js", quarlen_remove_js, {"js"}},
        {"attachments", quarlen_remove_attachments, {"attachments"}},
        {"actions", quarlen_remove_actions, {"actions"}},
        {"full", quarlen_full, {"js", "launch", "attachments", "actions", "forms"}},
    };
    return table;
}

} // namespace fx
