// The edits run again over the decided document where it reads otherwise
// than the input: a page tree that names other pages, an edited page that
// lists annotations no edit looked at. Decisions are made by hand here, as
// if a first round had made them, so that each way a document can read
// otherwise is tried on its own.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/base.h"
#include "fixture.h"
#include "load/load.h"
#include "model/model.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

char *text_of(const std::string &s)
{
    char *t = (char *)mem_malloc(s.size() + 1);
    memcpy(t, s.c_str(), s.size() + 1);
    return t;
}

struct tables {
    std::vector<char *> repl;
    std::vector<unsigned char> blank, looked;
    explicit tables(const doc &d)
        : repl((size_t)d.max_num + 1, nullptr), blank((size_t)d.max_num + 1, 0),
          looked((size_t)d.max_num + 1, 0)
    {
    }
    ~tables()
    {
        for (char *t : repl)
            mem_free(t);
    }
    std::string text(int64_t n) const { return repl[(size_t)n] ? repl[(size_t)n] : ""; }
};

const std::string widget = "<< /Type /Annot /Subtype /Widget /T (a) /Rect [0 0 1 1] >>";
const std::string square = "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>";

} // namespace

// An edited page whose list now names widget 6, which the first round never
// saw: a second round drops it and rebuilds the list.
TEST(SettlePages, AnEditedPageListingANewAnnotationIsEditedAgain)
{
    doc d;
    ASSERT_EQ(fx::load_bytes(fx::simple_doc("", " /Annots [5 0 R]", {{5, square}, {6, widget}}), &d), 0);
    const std::vector<obj_entry> before(d.objs.items, d.objs.items + d.objs.count);
    tables t(d);
    t.repl[3] = text_of("<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R] >>");
    t.looked[5] = 1;
    ASSERT_TRUE(settle_page_tree(&d, MODE_FULL, t.repl.data(), t.blank.data(), t.looked.data()));
    EXPECT_EQ(t.blank[6], 1);
    EXPECT_EQ(t.text(3).find("6 0 R"), std::string::npos) << t.text(3);
    EXPECT_NE(t.text(3).find("5 0 R"), std::string::npos) << t.text(3);
    // The document is given back as it was.
    ASSERT_EQ((size_t)d.objs.count, before.size());
    EXPECT_EQ(memcmp(d.objs.items, before.data(), before.size() * sizeof(obj_entry)), 0);
    doc_free(&d);
}

// Nothing new to see: no round runs, and the decisions stay as they are.
TEST(SettlePages, DecisionsThatReadAsTheInputStay)
{
    doc d;
    ASSERT_EQ(fx::load_bytes(fx::simple_doc("", " /Annots [5 0 R 6 0 R]", {{5, square}, {6, widget}}), &d),
              0);
    tables t(d);
    t.repl[3] = text_of("<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>");
    t.blank[6] = 1;
    t.looked[5] = t.looked[6] = 1;
    ASSERT_TRUE(settle_page_tree(&d, MODE_FULL, t.repl.data(), t.blank.data(), t.looked.data()));
    EXPECT_EQ(t.text(3), "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>");
    for (int64_t n = 1; n <= d.max_num; n++) {
        if (n != 3) {
            EXPECT_EQ(t.repl[(size_t)n], nullptr) << n;
        }
    }
    doc_free(&d);
}

// A decided catalog that names another page tree: its page is edited.
TEST(SettlePages, ACatalogNamingOtherPagesHasThemEdited)
{
    doc d;
    const std::string js = "<< /S /JavaScript /JS (app.alert(1)) >>";
    ASSERT_EQ(fx::load_bytes(fx::pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                      {3, "<< /Type /Page /Parent 2 0 R >>"},
                                      {7, "<< /Type /Pages /Kids [8 0 R] /Count 1 >>"},
                                      {8, "<< /Type /Page /Parent 7 0 R /AA << /O 9 0 R >> >>"},
                                      {9, js}}),
                             &d),
              0);
    ASSERT_EQ(d.pages.count, 1);
    tables t(d);
    t.repl[1] = text_of("<< /Type /Catalog /Pages 7 0 R >>");
    ASSERT_TRUE(settle_page_tree(&d, MODE_ACTIONS, t.repl.data(), t.blank.data(), t.looked.data()));
    EXPECT_NE(t.repl[8], nullptr);
    EXPECT_EQ(t.text(8).find("/AA"), std::string::npos) << t.text(8);
    EXPECT_EQ(t.text(1), "<< /Type /Catalog /Pages 7 0 R >>");
    EXPECT_EQ(d.pages.count, 1); // the document's own page list is kept
    doc_free(&d);
}
