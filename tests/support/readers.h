// Test helpers for the tests that ask independent readers (qpdf, poppler's
// tools, mutool, pikepdf) about the files the library reads and writes.
#ifndef QUARLEN_TEST_READERS_H
#define QUARLEN_TEST_READERS_H

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fx {

// Whether the tests run in CI (CI=true), where a missing reader is a
// failure rather than a reason to skip.
bool ci();

// Why the readers named cannot be used: "" when every one is there. A name
// is a program on PATH, or "pikepdf" for /usr/bin/python3's module.
std::string readers_missing(std::initializer_list<const char *> tools);

// In a test body: skips the test when one of the readers named is missing,
// and fails it instead in CI.
#define NEED_READERS(...)                                                                     \
    do {                                                                                      \
        const std::string why_missing = fx::readers_missing({__VA_ARGS__});                  \
        if (!why_missing.empty()) {                                                           \
            if (fx::ci())                                                                     \
                FAIL() << why_missing << " (required in CI)";                                \
            GTEST_SKIP() << why_missing;                                                      \
        }                                                                                     \
    } while (0)

// The path quoted for the shell.
std::string shell_arg(const std::string &path);

// What pikepdf, walking everything the trailer reaches, finds in each file
// (tests/support/walker.py tells the lines), by path, from one run of the
// interpreter. contents adds each file's "contents:" line. Should the
// interpreter itself fail, every path gets "error: " and its output.
std::map<std::string, std::vector<std::string>> walk_all(const std::vector<std::string> &paths,
                                                         bool contents = false);
// The same for one file.
std::vector<std::string> walk(const std::string &path);

// The lines that begin with prefix.
std::vector<std::string> starting(const std::vector<std::string> &lines, const std::string &prefix);
// Whether the walker's lines show the kind ("kind: ..."); a file the walker
// could not read counts as holding every kind.
bool holds_kind(const std::vector<std::string> &lines, const std::string &kind);
// The lines, indented, one a line, for a failure message.
std::string joined(const std::vector<std::string> &lines);

// qpdf --check's findings: one for each warning, and a large weight when
// it reports errors (an exit status other than 0 or 3).
int qpdf_problems(const std::string &path);

// The text pdftotext draws from the file's pages; its complaints about
// damage go to /dev/null, as they are no text of the page.
std::string page_text(const std::string &path);

// Each disarming entry point with the kinds of the walker it removes.
struct mode_run {
    const char *name;
    int (*fn)(const char *, const char *);
    std::vector<std::string> kinds;
};
const std::vector<mode_run> &modes();

} // namespace fx

#endif
