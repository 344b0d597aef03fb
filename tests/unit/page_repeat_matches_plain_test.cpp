// A page listed several times is edited once: the replacements and marks
// are those of editing it at every listing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "rules/rules.h"
#include "fixture.h"
#include "load/load.h"
#include "quarlen.h"
#include "output/output.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

// Builds documents whose page tree names the same few pages repeatedly and compares two runs of
// the page edits on each, with the last argument of fx::edit_pages_of false and then true. Both
// runs read one loaded document and must give equal replacement texts and equal blank marks. A
// second test sends one very long page, listed thirty thousand times, through the public
// file-to-file call and looks for the removed key in the output.
TEST(PageEditRepeats, EditingOnceMatchesEditingEveryListing)
{
    const char *annots[] = {"<< /Subtype /FileAttachment /FS 20 0 R >>", "<< /Subtype /Widget >>",
                            "<< /Subtype /Link /A << /S /URI >> /AA << /E 5 0 R >> >>",
                            "<< /Subtype /Text >>"};
    const char *aas[] = {"", " /AA << /O 5 0 R >>", " /AA << /O << /S /JavaScript /JS (x) >> >>"};
    uint32_t seed = 21;
    // The seed is fixed, so every run of the test builds the same documents. The low eight bits
    // are dropped because the low bits of such a generator repeat after short cycles.
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 200; round++) {
        std::vector<std::pair<int64_t, std::string>> objs;
        std::string kids;
        // The bound is drawn again before each pass; it is at least 1, so /Kids is never empty.
        for (int k = 0; k < 1 + (int)rnd(10); k++)
            kids += std::to_string(3 + rnd(4)) + " 0 R ";
        objs.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
        objs.push_back({2, "<< /Type /Pages /Kids [" + kids + "] >>"});
        for (int p = 3; p < 7; p++) {
            std::string list;
            for (int a = 0; a < (int)rnd(4); a++)
                list += std::to_string(10 + rnd(4)) + " 0 R ";
            objs.push_back({p, std::string("<< /Type /Page") + aas[rnd(3)] + " /Annots [" + list +
                                   "] >>"});
        }
        for (int a = 0; a < 4; a++)
            objs.push_back({10 + a, annots[a]});
        objs.push_back({5, "<< /S /JavaScript /JS (y) >>"});
        fx::loaded l(fx::pdf(objs));
        ASSERT_EQ(l.rc, 0);
        for (int mode : {MODE_FULL, MODE_JS, MODE_ATTACHMENTS, MODE_ACTIONS}) {
            fx::page_edits once = fx::edit_pages_of(&l.d, mode, false);
            fx::page_edits each = fx::edit_pages_of(&l.d, mode, true);
            ASSERT_EQ(once.texts, each.texts) << mode << "\n" << fx::pdf(objs);
            ASSERT_EQ(once.blank, each.blank) << mode;
        }
    }
}

TEST(PageEditRepeats, OneLongPageListedThirtyThousandTimes)
{
    std::string kids;
    for (int i = 0; i < 30000; i++)
        kids += "3 0 R ";
    // At nine bytes a repeat the page is about 270,000 bytes long, so reading it at all 30,000
    // listings would go through some 8 billion bytes.
    std::string page = "<<";
    for (int i = 0; i < 30000; i++)
        page += " /Type /X";
    page += " /Type /Page /AA << /O 5 0 R >> >>";
    std::string in = fx::write_temp("repeat.pdf", fx::pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                           {2, "<< /Type /Pages /Kids [" + kids + "] >>"},
                                                           {3, page}}));
    std::string out = fx::temp_path("repeat-out.pdf");
    ASSERT_EQ(quarlen_remove_actions(in.c_str(), out.c_str()), 1) << quarlen_last_error();
    EXPECT_EQ(fx::read_file(out).find("/AA"), std::string::npos);
}
