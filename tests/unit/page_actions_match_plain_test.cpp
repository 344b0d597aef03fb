// A page's automatic actions and associated files are cut only from a text
// that names /AA or /AF; a page that names neither is left after one
// search, and one without /AF goes through the /AA steps alone; the scan
// reads a page's checks only for the keys it names. Here the page edits
// and the scan are checked against the plain ways, which run every step
// on every page, on random page dictionaries: the keys as values, in strings
// and comments, escaped, look-alikes, and cuts that join the bytes around
// them into a new name. The /Annots arrays are inline: one held by another
// object and named by two pages is rewritten once where the plain form
// gives each page its own, by design.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "lex/lex.h"
#include "fixture.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"
#include "scan/scan_testing.h"

using namespace quarlen;

namespace {

const char *const pieces[] = {
    " /AA << /O 5 0 R >>", " /AA << >>",        " /AA 6 0 R",      " /AA << /C << /S /JavaScript /JS (x) >> >>",
    " /AF [7 0 R]",        " /AF 8 0 R",        " /AF [ ]",        " /AF",
    " /AA",                " /A",               "A",               "]A",
    " /AAx 1",             " /AFx 2",           " (/AA 1)",        " % /AF [7 0 R]\n",
    " /A#41 << /O 5 0 R >>", " /#41F [7 0 R]",  " /K /AA",         " /AF [7 0 R]A",
    " /Rotate 90",         " /Type /Page",      " /Annots [10 0 R]", " /Annots [10 0 R 10 0 R]",
    " /Annot#73 [10 0 R]", " /Ann",            "ots [10 0 R]",
};

std::string random_page(std::mt19937 &rng)
{
    std::string d = "<< /Type /Page /Parent 2 0 R";
    int n = (int)(rng() % 5);
    for (int i = 0; i < n; i++)
        d += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    return d + " >>";
}

} // namespace

TEST(PageActionsMatchPlain, EditsMatchRunningEveryStep)
{
    std::mt19937 rng(5);
    int changed = 0, left = 0;
    for (int round = 0; round < 400; round++) {
        std::vector<std::pair<int64_t, std::string>> objs;
        objs.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
        objs.push_back({2, "<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R] /Count 3 >>"});
        objs.push_back({3, random_page(rng)});
        objs.push_back({4, random_page(rng)});
        objs.push_back({9, random_page(rng)});
        objs.push_back({5, "<< /S /JavaScript /JS (y) >>"});
        objs.push_back({6, "<< /O 5 0 R >>"});
        objs.push_back({7, "<< /Type /Filespec /F (a) >>"});
        objs.push_back({8, "[7 0 R]"});
        // Without a usable /FS an attachment counts at every listing.
        objs.push_back({10, "<< /Subtype /FileAttachment /FS 99 >>"});
        std::string f = fx::pdf(objs);
        fx::loaded l(f);
        ASSERT_EQ(l.rc, 0);
        // The scan, which reads a page's checks only for the keys it names.
        scan_counts fast, every;
        scan_document_with(&l.d, &fast, false);
        scan_document_with(&l.d, &every, true);
        ASSERT_EQ(memcmp(&fast, &every, sizeof fast), 0) << f;
        for (int mode : {MODE_FULL, MODE_JS, MODE_ATTACHMENTS, MODE_ACTIONS, MODE_FORMS}) {
            fx::page_edits a = fx::edit_pages_of(&l.d, mode, false);
            fx::page_edits b = fx::edit_pages_of(&l.d, mode, true);
            ASSERT_EQ(a.texts, b.texts) << mode << "\n" << f;
            ASSERT_EQ(a.blank, b.blank) << mode << "\n" << f;
            for (size_t n : {3, 4, 9})
                (a.texts[n] != "<none>" ? changed : left)++;
        }
    }
    EXPECT_GT(changed, 1000);
    EXPECT_GT(left, 1000);
}

// What the page and annotation edits rely on to skip their steps: in a text
// that names none of /A, /AA, /AF (as names_in finds them, escapes decoded)
// no step cuts or counts anything.
TEST(PageActionsMatchPlain, TextsNamingNoKeyAreLeftByEveryStep)
{
    const char *bits[] = {" /A", " /AA", " /AF", " /A#41", " /#41A", " /A#46", " /AAx", " /Ab",
                          " (/A 1)",  " % /AA 1\n", " <<", " >>", " [", " ]", " 1", " 5 0 R",
                          "/A/AA",   " /#41", " #41", "A", " /B",  " (x",   " )"};
    static const char *const keys[] = {"A", "AA", "AF"};
    const name_keys k = name_keys_of(keys, 3);
    std::mt19937 rng(3);
    int skipped = 0;
    for (int round = 0; round < 20000; round++) {
        std::string t = "<<";
        int n = (int)(rng() % 6);
        for (int i = 0; i < n; i++)
            t += bits[rng() % (sizeof bits / sizeof *bits)];
        t += " >>";
        if (names_in(&k, {t.data(), (int64_t)t.size()}) != 0)
            continue;
        skipped++;
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        for (const char *key : keys) {
            ASSERT_EQ(strip_dict_entry(buf.data(), fx::key_of(key)), 0) << t;
            ASSERT_EQ(find_name({buf.data(), (int64_t)t.size()}, 0, fx::key_of(key)), -1) << t;
        }
        ASSERT_STREQ(buf.data(), t.c_str());
    }
    EXPECT_GT(skipped, 2000);
}
