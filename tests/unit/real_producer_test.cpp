// Files written by a real producer (pikepdf, at test time): the scan must
// report what they really hold, and a full sanitize must leave none of it
// while real readers still accept the result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "quarlen.h"

namespace {

// Stays empty until the script has succeeded, so a failed attempt is tried again on the next call.
std::string made_dir;

bool ci() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

// Makes the files once per run; "" when the producer is missing.
std::string make_files()
{
    if (!made_dir.empty())
        return made_dir;
    std::string dir = fx::temp_path("real");
    // The data path is a string literal joined at compile time. The single quotes keep a path with
    // spaces as one shell word, and && stops the script from running when the directory could not
    // be made.
    std::string cmd = "mkdir -p '" + dir + "' && /usr/bin/python3 " QUARLEN_TEST_DATA
                      "/make_real_pdfs.py '" + dir + "' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        return "";
    made_dir = dir;
    return dir;
}

// Scan results are compared as whole strings, so the key order and the lack of spaces here must
// match the scan's output exactly.
std::string report(bool js, int files, int actions, bool forms)
{
    return std::string("{\"javascript\":") + (js ? "true" : "false") +
           ",\"embedded_files\":" + std::to_string(files) +
           ",\"auto_actions\":" + std::to_string(actions) +
           ",\"forms\":" + (forms ? "true" : "false") + "}";
}

const char *clean_report = "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}";

struct real_case {
    const char *file;
    std::string expect;
    int pages;
};

} // namespace

TEST(RealProducer, ScanThenSanitize)
{
    std::string dir = make_files();
    // A missing producer skips the test on a developer's machine but fails it in CI, where a skip
    // could go unnoticed.
    if (dir.empty()) {
        if (ci())
            FAIL() << "/usr/bin/python3 with pikepdf is required in CI";
        GTEST_SKIP() << "pikepdf (python3-pikepdf) not installed";
    }
    // Without both readers a local run still checks the scan and the sanitize; just the checks by
    // outside tools are left out.
    bool readers = fx::have_tool("qpdf") && fx::have_tool("pdfinfo");
    if (!readers && ci())
        FAIL() << "qpdf and pdfinfo are required in CI";
    real_case cases[] = {
        {"clean.pdf", clean_report, 3},
        {"javascript.pdf", report(true, 0, 3, false), 2},
        {"javascript-objstm.pdf", report(true, 0, 3, false), 2},
        {"attachments.pdf", report(false, 2, 0, false), 1},
        {"form.pdf", report(false, 0, 0, true), 1},
    };
    for (auto &c : cases) {
        std::string in = dir + "/" + c.file;
        const char *r = quarlen_scan(in.c_str());
        ASSERT_NE(r, nullptr) << c.file << ": " << quarlen_last_error();
        EXPECT_EQ(std::string(r), c.expect) << c.file;

        // The prefix keeps the output apart from the input, so clean.pdf becomes clean-clean.pdf.
        std::string out = dir + "/clean-" + c.file;
        ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1) << quarlen_last_error();
        r = quarlen_scan(out.c_str());
        ASSERT_NE(r, nullptr) << quarlen_last_error();
        EXPECT_STREQ(r, clean_report) << c.file;
        if (!readers)
            continue;
        std::string check = "qpdf --check '" + out + "' >/dev/null 2>&1";
        EXPECT_EQ(system(check.c_str()), 0) << c.file;
        // If pdfinfo fails, the substitution is empty and cannot equal the page count, so the test
        // command fails too.
        std::string pages = "test \"$(pdfinfo '" + out + "' 2>/dev/null | awk '/^Pages:/ {print $2}')\" = " +
                            std::to_string(c.pages);
        EXPECT_EQ(system(pages.c_str()), 0) << c.file;
    }
}
