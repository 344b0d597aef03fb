// Each sanitize decides once, over the document as the input has it, and
// the written bytes are then read back. Inputs whose copy reads otherwise
// than the input once an entry is cut (a catalog typed by the bytes past its
// dictionary, a /Kids or an /Annots that a broken value hid, a page listed
// as its own annotation) must come out either clean, as an independent
// reader reads the written file, with every page, or not at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture.h"
#include "quarlen.h"
#include "readers.h"

namespace {

// The number the walker's "pages:" line gives, or -1.
int pages_of(const std::vector<std::string> &lines)
{
    for (const std::string &l : fx::starting(lines, "pages: "))
        return std::stoi(l.substr(7));
    return -1;
}

} // namespace

TEST(DecidedOnce, CopiesThatReadOtherwiseAreCleanOrNotWritten)
{
    NEED_READERS("pikepdf");
    const std::string dir = std::string(QUARLEN_SOURCE_DIR) + "/fuzz/regressions/pdf/";
    const char *inputs[] = {
        "post-annots-that-never-close",
        "post-catalog-typed-past-its-dictionary",
        "post-kids-read-again-after-an-edit",
        "post-page-listing-itself-after-an-edit",
        "full-found-after-inline-annots-round",
    };
    struct run {
        std::string in, out, where;
        bool written;
    };
    std::vector<run> runs;
    std::vector<std::string> paths;
    const std::string out_dir = fx::fresh_dir("decided-once");
    int k = 0;
    for (const char *name : inputs) {
        const std::string in = dir + name;
        ASSERT_TRUE(fx::file_exists(in)) << in;
        paths.push_back(in);
        for (const fx::mode_run &m : fx::modes()) {
            const std::string out = out_dir + "/" + std::to_string(k++) + ".pdf";
            const bool ok = m.fn(in.c_str(), out.c_str()) == 1;
            const std::string where = std::string(name) + " " + m.name;
            if (!ok) {
                // Refused as a whole: a message that says so, and no file.
                EXPECT_NE(std::string(quarlen_last_error()).find("nothing written"), std::string::npos)
                    << where << ": " << quarlen_last_error();
                EXPECT_FALSE(fx::file_exists(out)) << where;
            } else {
                paths.push_back(out);
            }
            runs.push_back({in, out, where, ok});
        }
    }
    const auto seen = fx::walk_all(paths);
    size_t r = 0;
    int readable = 0;
    for (const char *name : inputs) {
        (void)name;
        for (const fx::mode_run &m : fx::modes()) {
            const run &x = runs[r++];
            // What a reader cannot open in the input it cannot be asked
            // about in the copy either.
            const std::vector<std::string> &before = seen.at(x.in);
            if (!x.written || before.empty() || before[0].rfind("error:", 0) == 0)
                continue;
            readable++;
            const std::vector<std::string> &after = seen.at(x.out);
            ASSERT_FALSE(after.empty()) << x.where;
            EXPECT_NE(after[0].rfind("error:", 0), 0u) << x.where << ": " << after[0];
            EXPECT_GE(pages_of(after), pages_of(before)) << x.where;
            for (const std::string &kind : m.kinds)
                EXPECT_FALSE(fx::holds_kind(after, kind)) << x.where << " still holds " << kind << ":\n"
                                                          << fx::joined(after);
        }
    }
    EXPECT_GT(readable, 0); // the reader has something to say about some of them
}
