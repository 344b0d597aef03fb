// An /Annots list several pages name stays one list when it loses an
// annotation: its holder is rewritten once and every page names it, rather
// than each page getting its own copy of what is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "output/output.h"
#include "rules/rules.h"

namespace {

const std::string attachment = "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 1 1] >>";
const std::string link_annot = "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>";

struct shared_case {
    const char *what;
    // Objects 4 and 5 are pages; 10 the attachment, 11 a link.
    std::string page4, page5;
    std::vector<std::pair<int64_t, std::string>> more;
    // What the pages and the holders are written as ("<none>": as they were).
    std::vector<std::pair<int64_t, std::string>> want;
};

std::string page(const std::string &annots)
{
    return "<< /Type /Page /Parent 2 0 R " + annots + " >>";
}

} // namespace

TEST(SharedAnnotLists, RebuiltOnceAndNamedByEveryPage)
{
    const shared_case cases[] = {
        {"a page naming the list twice keeps naming it",
         page("/Annots 3 0 R /Annots 3 0 R"), page("/Annots 3 0 R /Annots 3 0 R"),
         {{3, "[10 0 R 11 0 R]"}},
         {{4, "<none>"}, {5, "<none>"}, {3, "[ 11 0 R ]"}}},
        {"inline annotations in the list go into the rewritten holder",
         page("/Annots 3 0 R /Annots 3 0 R"), page("/Annots 3 0 R"),
         {{3, "[10 0 R << /Subtype /Link /Rect [0 0 1 1] >>]"}},
         {{4, "<none>"}, {5, "<none>"}, {3, "[ << /Subtype /Link /Rect [0 0 1 1] >> ]"}}},
        // The first page gets a direct array, as for a list only it names;
        // the second rewrites its own holder, which later pages would name.
        {"one list named once by each page",
         page("/Annots 3 0 R"), page("/Annots 3 0 R"),
         {{3, "[10 0 R 11 0 R]"}},
         {{4, "<< /Type /Page /Parent 2 0 R  /Annots [ 11 0 R ]>>"}, {5, "<none>"}, {3, "[ 11 0 R ]"}}},
        // A stream whose dictionary holds the list: its dictionary is
        // rewritten, its data kept (blank says so), once for every page.
        {"a stream holder keeps its data and its other entries",
         page("/Annots 3 0 R"), page("/Annots 3 0 R"),
         {{3, fx::stream_body("/List [10 0 R 11 0 R] /X 1", "data")}},
         {{4, "<< /Type /Page /Parent 2 0 R  /Annots [ 11 0 R ]>>"}, {5, "<none>"},
          {3, "<</List [ 11 0 R ] /X 1 /Length 4>>"}}},
    };
    for (const shared_case &c : cases) {
        std::vector<std::pair<int64_t, std::string>> objs = {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"},
            {4, c.page4}, {5, c.page5}, {10, attachment}, {11, link_annot}};
        objs.insert(objs.end(), c.more.begin(), c.more.end());
        fx::loaded l(fx::pdf(objs));
        ASSERT_EQ(l.rc, 0) << c.what;
        fx::page_edits e = fx::edit_pages_of(&l.d, quarlen::MODE_FULL, false);
        for (const auto &[n, text] : c.want)
            EXPECT_EQ(e.texts[n], text) << c.what << ": object " << n;
        EXPECT_EQ(e.blank[10], quarlen::BLANK_EMPTY) << c.what;
        if (l.d.objs.count > 0 && quarlen::objs_find(&l.d.objs, 3)->has_stream) {
            EXPECT_EQ(e.blank[3], quarlen::BLANK_KEEP_DATA) << c.what;
        }
    }
}

// Holders that are bare headers running on into one array: one is
// rewritten, and every later page names that one instead of getting a copy.
TEST(SharedAnnotLists, HoldersRunningIntoOneArrayNameTheRewrittenOne)
{
    std::string body = "%PDF-1.7\n";
    std::vector<int64_t> off(30, 0);
    auto put = [&](int64_t n, const std::string &b) {
        off[n] = (int64_t)body.size();
        body += b;
    };
    put(1, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    put(2, "2 0 obj\n<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>\nendobj\n");
    put(4, "4 0 obj\n" + page("/Annots 20 0 R") + "\nendobj\n");
    put(5, "5 0 obj\n" + page("/Annots 21 0 R") + "\nendobj\n");
    put(6, "6 0 obj\n" + page("/Annots 22 0 R") + "\nendobj\n");
    put(10, "10 0 obj\n" + attachment + "\nendobj\n");
    put(11, "11 0 obj\n" + link_annot + "\nendobj\n");
    put(20, "20 0 obj\n");
    put(21, "21 0 obj\n");
    put(22, "22 0 obj\n");
    body += "[10 0 R 11 0 R]\nendobj\n";
    const int64_t xref = (int64_t)body.size();
    body += "xref\n0 23\n";
    for (int64_t n = 0; n < 23; n++) {
        char line[24];
        snprintf(line, sizeof line, off[n] ? "%010lld 00000 n \n" : "0000000000 65535 f \n", (long long)off[n]);
        body += line;
    }
    body += "trailer\n<< /Size 23 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    fx::loaded l(body);
    ASSERT_EQ(l.rc, 0);
    fx::page_edits e = fx::edit_pages_of(&l.d, quarlen::MODE_FULL, false);
    EXPECT_EQ(e.texts[4], "<< /Type /Page /Parent 2 0 R  /Annots [ 11 0 R ]>>");
    EXPECT_EQ(e.texts[5], "<none>");
    EXPECT_EQ(e.texts[21], "[ 11 0 R ]");
    EXPECT_EQ(e.texts[6], "<< /Type /Page /Parent 2 0 R  /Annots 21 0 R>>");
    EXPECT_EQ(e.texts[20], "<none>");
    EXPECT_EQ(e.texts[22], "<none>");
}
