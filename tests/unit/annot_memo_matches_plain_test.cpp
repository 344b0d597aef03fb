// What the scan and the page edits remember by object number (an
// annotation's verdict, a shared /Annots array, a shared /AA dictionary,
// a name tree's shared /Kids array) gives the results of reading every
// sighting again; and what they do where remembering changes the output:
// a shared /Annots array rewritten once, pages and annotations nested in
// one another read as their own texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "fixture.h"
#include "load/load.h"
#include "quarlen.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"
#include "scan/scan_testing.h"

using namespace quarlen;

namespace {

using objlist = std::vector<std::pair<int64_t, std::string>>;

std::string counts_text(const scan_counts &c)
{
    return std::to_string(c.javascript) + " " + std::to_string(c.embedded_files) + " " +
           std::to_string(c.auto_actions) + " " + std::to_string(c.forms);
}

// Random documents of a few pages that share annotations, /Annots array
// objects and /AA dictionaries in every way.
objlist random_doc(uint32_t *seed)
{
    auto rnd = [&](uint32_t n) {
        *seed = *seed * 1103515245u + 12345u;
        return (*seed >> 8) % n;
    };
    const char *annots[] = {"<< /Subtype /FileAttachment /FS 20 0 R >>",
                            "<< /Subtype /FileAttachment /FS << /F (a) >> >>",
                            "<< /Subtype /FileAttachment >>",
                            "<< /Subtype /Widget >>",
                            "<< /Subtype /Link /A << /S /URI >> /AA << /E 5 0 R >> >>",
                            "<< /Subtype /Text (JS) >>"};
    const char *aas[] = {"", " /AA 30 0 R", " /AA 31 0 R", " /AA << /O 5 0 R >>", " /AA 32 0 R"};
    objlist objs;
    std::string kids;
    for (int k = 0; k < 1 + (int)rnd(8); k++)
        kids += std::to_string(3 + rnd(5)) + " 0 R ";
    objs.push_back({1, rnd(2) ? "<< /Type /Catalog /Pages 2 0 R /AF [20 0 R] >>"
                              : "<< /Type /Catalog /Pages 2 0 R >>"});
    objs.push_back({2, "<< /Type /Pages /Kids [" + kids + "] >>"});
    auto list = [&]() {
        std::string l;
        for (int a = 0; a < (int)rnd(5); a++)
            l += std::to_string(10 + rnd(6)) + " 0 R ";
        return l;
    };
    for (int p = 3; p < 8; p++) {
        std::string annots_value = rnd(2) ? "[" + list() + "]" : std::to_string(40 + rnd(2)) + " 0 R";
        objs.push_back({p, std::string("<< /Type /Page") + aas[rnd(5)] + " /Annots " + annots_value + " >>"});
    }
    for (int a = 0; a < 6; a++)
        objs.push_back({10 + a, annots[a]});
    objs.push_back({5, "<< /S /JavaScript /JS (y) >>"});
    objs.push_back({20, "<< /Type /Filespec /F (x) >>"});
    objs.push_back({30, "<< /O 5 0 R /C << /S /Named >> >>"});
    objs.push_back({31, "<< >>"});
    objs.push_back({32, "[1 2]"});
    objs.push_back({40, "[" + list() + "]"});
    objs.push_back({41, "[" + list() + "]"});
    return objs;
}

} // namespace

TEST(AnnotMemo, ScanMatchesReadingEverySighting)
{
    uint32_t seed = 5;
    for (int round = 0; round < 400; round++) {
        objlist objs = random_doc(&seed);
        fx::loaded l(fx::pdf(objs));
        ASSERT_EQ(l.rc, 0);
        scan_counts memo, plain;
        scan_document_with(&l.d, &memo, false);
        scan_document_with(&l.d, &plain, true);
        ASSERT_EQ(counts_text(memo), counts_text(plain)) << fx::pdf(objs);
    }
}

TEST(AnnotMemo, SharedKidsArrayCountsAsFollowedAtEveryNode)
{
    // Nodes 10..14 all name /Kids 7 0 R, which lists them and two leaves:
    // each node is counted once, the shared array read once.
    objlist objs = {{1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 6 0 R >> >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                    {3, "<< /Type /Page >>"},
                    {6, "<< /Kids 7 0 R >>"},
                    {7, "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R]"}};
    for (int n = 10; n < 15; n++)
        objs.push_back({n, "<< /Kids 7 0 R >>"});
    objs.push_back({15, "<< /Names [(a) 20 0 R (b) 21 0 R] >>"});
    objs.push_back({16, "<< /Names [(c) 20 0 R] /Kids [15 0 R] >>"});
    EXPECT_EQ(fx::scan_bytes(fx::pdf(objs)),
              "{\"javascript\":false,\"embedded_files\":3,\"auto_actions\":0,\"forms\":false}");
}

namespace {

std::string run_full(const std::string &bytes, int mode)
{
    std::string in = fx::write_temp("memo-in.pdf", bytes);
    std::string out = fx::temp_path("memo-out.pdf");
    EXPECT_EQ(sanitize_run(in.c_str(), out.c_str(), mode), 1) << quarlen_last_error();
    return fx::read_file(out);
}

// The body the output writes for object n.
std::string body(const std::string &out, int64_t n)
{
    std::string head = "\n" + std::to_string(n) + " 0 obj\n";
    size_t at = out.find(head);
    if (at == std::string::npos)
        return "<missing>";
    at += head.size();
    return out.substr(at, out.find("endobj", at) - at);
}

} // namespace

TEST(AnnotMemo, SharedArrayLosingAnAnnotationIsRewrittenOnce)
{
    // Three pages name array 9; its widget goes. The first page gets a
    // direct array of the rest, as a page naming an array of its own does;
    // the array object itself is then rewritten once, and the later pages
    // keep naming it instead of each getting a copy.
    objlist objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                    {3, "<< /Type /Page /Annots 9 0 R >>"},
                    {4, "<< /Type /Page /Annots 9 0 R >>"},
                    {5, "<< /Type /Page /Annots 9 0 R >>"},
                    {9, "[10 0 R 11 0 R 12 0 R]"},
                    {10, "<< /Subtype /Link >>"},
                    {11, "<< /Subtype /Widget >>"},
                    {12, "<< /Subtype /Text >>"}};
    std::string out = run_full(fx::pdf(objs), MODE_FORMS);
    EXPECT_EQ(body(out, 3), "<< /Type /Page  /Annots [ 10 0 R 12 0 R ]>>\n");
    EXPECT_EQ(body(out, 9), "[ 10 0 R 12 0 R ]\n");
    EXPECT_EQ(body(out, 4), "<< /Type /Page /Annots 9 0 R >>\n\n");
    EXPECT_EQ(body(out, 5), "<< /Type /Page /Annots 9 0 R >>\n\n");
    EXPECT_EQ(body(out, 11), "<< >>\n");
    // Nothing dropped: no page and no array is touched.
    out = run_full(fx::pdf(objs), MODE_ACTIONS);
    EXPECT_EQ(body(out, 9), "[10 0 R 11 0 R 12 0 R]\n\n");
    EXPECT_EQ(body(out, 4), "<< /Type /Page /Annots 9 0 R >>\n\n");
}

TEST(AnnotMemo, NestedPagesAndAnnotationsReadAsTheirOwnTexts)
{
    // Pages 3 and 4 nested in one dictionary, 4 holding the /AA: each is
    // its own page, and page 3's text names 4 by reference. Annotation 10
    // holds annotation 11, a widget.
    std::string bytes = "%PDF-1.4\n"
                        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
                        "3 0 obj\n<< /Type /Page /Parent 2 0 R /Annots [10 0 R 11 0 R] /X "
                        "4 0 obj\n<< /Type /Page /Parent 2 0 R /AA << /O 5 0 R >> >> >>\nendobj\n"
                        "5 0 obj\n<< /S /JavaScript /JS (x) >>\nendobj\n"
                        "10 0 obj\n<< /Subtype /Link /Y 11 0 obj\n<< /Subtype /Widget >> >>\nendobj\n"
                        "trailer\n<< /Root 1 0 R >>\n";
    EXPECT_EQ(fx::scan_bytes(bytes),
              "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":1,\"forms\":true}");
    // Page 3's bytes hold page 4's, so the writer keeps the inner one and
    // would write the outer as null: the copy would lose page 3, and is
    // refused, the target left as it was.
    std::string in = fx::write_temp("memo-nested-in.pdf", bytes);
    std::string out = fx::write_temp("memo-nested-out.pdf", "before");
    EXPECT_EQ(sanitize_run(in.c_str(), out.c_str(), MODE_FULL), 0);
    EXPECT_NE(std::string(quarlen_last_error()).find("would lose pages"), std::string::npos) << quarlen_last_error();
    EXPECT_EQ(fx::read_file(out), "before");

    // The annotations alone nested: 11 goes, 10 stays without it (11,
    // written empty, copies no bytes that 10 would share).
    std::string flat = "%PDF-1.4\n"
                       "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                       "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
                       "3 0 obj\n<< /Type /Page /Parent 2 0 R /Annots [10 0 R 11 0 R] >>\nendobj\n"
                       "4 0 obj\n<< /Type /Page /Parent 2 0 R /AA << /O 5 0 R >> >>\nendobj\n"
                       "5 0 obj\n<< /S /JavaScript /JS (x) >>\nendobj\n"
                       "10 0 obj\n<< /Subtype /Link /Y 11 0 obj\n<< /Subtype /Widget >> >>\nendobj\n"
                       "trailer\n<< /Root 1 0 R >>\n";
    std::string copy = run_full(flat, MODE_FULL);
    EXPECT_EQ(body(copy, 4), "<< /Type /Page /Parent 2 0 R >>\n");
    EXPECT_EQ(body(copy, 11), "<< >>\n");
    EXPECT_EQ(body(copy, 10), "<< /Subtype /Link /Y  11 0 R  >>\n");
    std::string path = fx::write_temp("nested-full.pdf", copy);
    const char *again = quarlen_scan(path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again),
              "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}");
}
