// The scan report: each phase's rules, the marks that keep one attached file
// from counting twice, and the report's state rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "load/load.h"
#include "quarlen.h"
#include "scan/scan.h"
#include "scan/scan_testing.h"

using namespace quarlen;

namespace {

using objlist = std::vector<std::pair<int64_t, std::string>>;

// Tests compare the report as one whole string, so key order and the absence of spaces count as
// much as the values: report(true, 0, 1, false) must equal
// {"javascript":true,"embedded_files":0,"auto_actions":1,"forms":false}.
std::string report(bool js, int files, int actions, bool forms)
{
    return std::string("{\"javascript\":") + (js ? "true" : "false") +
           ",\"embedded_files\":" + std::to_string(files) +
           ",\"auto_actions\":" + std::to_string(actions) +
           ",\"forms\":" + (forms ? "true" : "false") + "}";
}

// One row of a table test. The two extras are spliced into dictionaries that already exist, so
// they hold bare key and value text without an enclosing << >>.
struct scan_case {
    // Printed when the row fails; all rows of a table share one EXPECT line, so nothing else tells
    // them apart.
    const char *what;
    std::string catalog_extra; // inside the catalog (object 1)
    std::string page_extra;    // inside page 3
    // Further objects as number and body. Rows may refer to numbers they do not define here;
    // several do so on purpose, to show that an entry counts without its target.
    objlist more;
    std::string expect;
};

} // namespace

// Actions are counted by entry, not by what they point to: three keys in the catalog's /AA and two
// in the page's give 5. Only the outer level counts, so /AA << /WC << /S /Named /N /Next >> >> is
// 1. The inline open action rows put a JS string before or after the dictionary, which catches a
// probe that reads outside it. In /Java#53cript the #53 is a PDF name escape for S, so names must
// be decoded before they are compared.
TEST(Scan, CatalogPageAndSweepPhases)
{
    scan_case cases[] = {
        {"clean", "", "", {}, report(false, 0, 0, false)},
        {"open action by reference with JavaScript", " /OpenAction 5 0 R", "",
         {{5, "<< /S /JavaScript /JS (app.alert(1)) >>"}}, report(true, 0, 1, false)},
        {"open action destination array", " /OpenAction [3 0 R /Fit]", "", {},
         report(false, 0, 1, false)},
        {"an inline open action is judged by its own bytes", " /OpenAction << /S /GoTo >> /T (JS)",
         "", {}, report(false, 0, 1, false)},
        {"an inline open action that runs JavaScript", " /OpenAction << /S /Java#53cript /JS (x) >>",
         "", {}, report(true, 0, 1, false)},
        {"a JS string before the open action is not probed", " /T (J S) /OpenAction << /S /GoTo >>",
         "", {}, report(false, 0, 1, false)},
        {"catalog and page AA counts", " /AA << /WC 7 0 R /WS 8 0 R /DS 9 0 R >>",
         " /AA << /O 10 0 R /C 11 0 R >>", {}, report(false, 0, 5, false)},
        {"AA counts only its own level", " /AA << /WC << /S /Named /N /Next >> >>", "", {},
         report(false, 0, 1, false)},
        {"AA by reference", " /AA 7 0 R", "", {{7, "<< /O 8 0 R /C 9 0 R >>"}},
         report(false, 0, 2, false)},
        {"AA null counts nothing", " /AA null", "", {}, report(false, 0, 0, false)},
        {"AcroForm alone sets forms", " /AcroForm << /Fields [] >>", "", {},
         report(false, 0, 0, true)},
        {"unreachable widget found by the sweep", "", "", {{9, "<< /Subtype /Widget >>"}},
         report(false, 0, 0, true)},
        {"JSON is not JS", "", "", {{9, "<< /JSON 1 >>"}}, report(false, 0, 0, false)},
        {"name dictionary JavaScript", " /Names 6 0 R", "",
         {{6, "<< /JavaScript 7 0 R >>"}, {7, "<< /Names [(a) 8 0 R] >>"}},
         report(true, 0, 0, false)},
        {"one Filespec object counts 1 through the sweep", "", "",
         {{9, "<< /Type /Filespec /F (a) >>"}, {10, "<< /Type /Filespec /F (b) >>"}},
         report(false, 1, 0, false)},
        {"EmbeddedFiles does not match EmbeddedFile", "", "", {{9, "<< /EmbeddedFiles 1 >>"}},
         report(false, 0, 0, false)},
    };
    // EXPECT rather than ASSERT, so one bad row does not hide the results of the rows after it.
    for (auto &c : cases)
        EXPECT_EQ(fx::scan_bytes(fx::simple_doc(c.catalog_extra, c.page_extra, c.more)), c.expect)
            << c.what;
}

// The name tree counts pairs, so two names for object 8 give 2. /AF and annotations count objects
// and add only those not yet marked: /AF [8 0 R 9 0 R 8 0 R] gives 2, and an annotation whose /FS
// is already in the tree gives nothing. An attachment with an inline /FS, or with none, has no
// object number to mark and adds 1 each time. In the kids row, node 10 is listed twice and node 11
// points back to the root, yet the total is 3 because a node is read once; reading 10 again would
// make it 5.
TEST(Scan, EmbeddedFileCounting)
{
    const std::string tree = " /Names 6 0 R";
    // Body of object 6 in the referenced rows; it leads to object 7, the root of the tree, which
    // each row defines in its own way.
    const std::string names = "<< /EmbeddedFiles 7 0 R >>";
    scan_case cases[] = {
        {"two names for one file specification count twice", tree, "",
         {{6, names}, {7, "<< /Names [(a) 8 0 R (b) 8 0 R] >>"}, {8, "<< /Type /Filespec >>"}},
         report(false, 2, 0, false)},
        {"an object in the tree and in /AF counts once", tree + " /AF [8 0 R]", "",
         {{6, names}, {7, "<< /Names [(a) 8 0 R (b) 8 0 R] >>"}, {8, "<< /Type /Filespec >>"}},
         report(false, 2, 0, false)},
        {"AF alone", " /AF [8 0 R 9 0 R 8 0 R]", "", {{8, "<< >>"}, {9, "<< >>"}},
         report(false, 2, 0, false)},
        {"kids of the tree", tree, "",
         {{6, names},
          {7, "<< /Kids [10 0 R 11 0 R 10 0 R] >>"},
          {10, "<< /Names [(a) 8 0 R (b) 9 0 R] >>"},
          {11, "<< /Names [(c) 8 0 R] /Kids [7 0 R] >>"}},
         report(false, 3, 0, false)},
        {"odd number of elements counts complete pairs", tree, "",
         {{6, names}, {7, "<< /Names [(a) 8 0 R (b)] >>"}}, report(false, 1, 0, false)},
        {"names array in another object counts nothing", tree, "",
         {{6, names}, {7, "<< /Names 9 0 R >>"}, {9, "[(a) 8 0 R]"}}, report(false, 0, 0, false)},
        {"attachment annotation whose file is in the tree adds nothing", tree,
         " /Annots [20 0 R]",
         {{6, names},
          {7, "<< /Names [(a) 8 0 R] >>"},
          {20, "<< /Subtype /FileAttachment /FS 8 0 R >>"}},
         report(false, 1, 0, false)},
        {"two annotations for one file add 1", "", " /Annots [20 0 R 21 0 R]",
         {{20, "<< /Subtype /FileAttachment /FS 8 0 R >>"},
          {21, "<< /Subtype /FileAttachment /FS 8 0 R >>"},
          {8, "<< /Type /Filespec >>"}},
         report(false, 1, 0, false)},
        {"two inline file specifications add 2", "", " /Annots [20 0 R 21 0 R]",
         {{20, "<< /Subtype /FileAttachment /FS << /F (a) >> >>"},
          {21, "<< /Subtype /FileAttachment /FS << /F (b) >> >>"}},
         report(false, 2, 0, false)},
        {"attachment without FS", "", " /Annots [20 0 R]",
         {{20, "<< /Subtype /FileAttachment >>"}}, report(false, 1, 0, false)},
        {"inline tree: pairs and marks", " /Names << /EmbeddedFiles << /Names [(a.txt) 5 0 R (b.txt) << /Type /Filespec >>] >> >> /AF [5 0 R]",
         "", {{5, "<< /Type /Filespec >>"}}, report(false, 2, 0, false)},
        // An inline tree counts as a referenced one: its kids are followed,
        // and what follows the tree in the name dictionary is not its own.
        {"inline tree with only kids: a later JavaScript tree's pairs are no files",
         " /Names << /EmbeddedFiles << /Kids [9 0 R] >> /JavaScript << /Names [(a) 7 0 R (b) 8 0 R] >> >>",
         "", {}, report(true, 0, 0, false)},
        {"inline tree with only kids: the kids' pairs",
         " /Names << /EmbeddedFiles << /Kids [9 0 R 10 0 R 9 0 R] >> >>", "",
         {{9, "<< /Names [(a) 11 0 R (b) 12 0 R] >>"}, {10, "<< /Kids [13 0 R] >>"},
          {13, "<< /Names [(c) 14 0 R] >>"}},
         report(false, 3, 0, false)},
    };
    for (auto &c : cases)
        EXPECT_EQ(fx::scan_bytes(fx::simple_doc(c.catalog_extra, c.page_extra, c.more)), c.expect)
            << c.what;
}

// Annotation text must be told apart from annotation structure: strings and comments are passed
// over, while nested dictionaries are searched at any depth shown here. The comment row needs its
// line break, since a PDF comment runs to the end of the line and would otherwise swallow the
// closing >>. In the last row object 40 does not exist, and the walk must go on to object 20
// instead of stopping.
TEST(Scan, Annotations)
{
    scan_case cases[] = {
        {"widget annotation", "", " /Annots [20 0 R]", {{20, "<< /Subtype /Widget >>"}},
         report(false, 0, 0, true)},
        // A note's text is no JavaScript, however it is written; an action
        // nested in the annotation is.
        {"JS in an annotation's string is none", "", " /Annots [20 0 R]",
         {{20, "<< /Subtype /Link /Contents (see JS docs) /T (/JS) >>"}}, report(false, 0, 0, false)},
        {"JS in an annotation's comment is none", "", " /Annots [20 0 R]",
         {{20, "<< /Subtype /Link % /JavaScript\n>>"}}, report(false, 0, 0, false)},
        {"a nested JavaScript action counts", "", " /Annots [20 0 R]",
         {{20, "<< /Subtype /Link /MK << /A << /S /Java#53cript /J#53 (x) >> >> >>"}}, report(true, 0, 0, false)},
        {"annotations through an array object", "", " /Annots 30 0 R",
         {{30, "[20 0 R]"}, {20, "<< /Subtype /Widget >>"}}, report(false, 0, 0, true)},
        {"missing annotation is skipped", "", " /Annots [40 0 R 20 0 R]",
         {{20, "<< /Subtype /FileAttachment >>"}}, report(false, 1, 0, false)},
    };
    for (auto &c : cases)
        EXPECT_EQ(fx::scan_bytes(fx::simple_doc(c.catalog_extra, c.page_extra, c.more)), c.expect)
            << c.what;
}

TEST(Scan, WithoutUsableCatalogPagesAndSweepStillRun)
{
    // Trailer names nothing and no object names /Catalog: root falls back to
    // 1, which does not exist.
    std::string f = fx::pdf({{4, "<< /Subtype /Widget >>"}, {5, "<< /S /JavaScript >>"}}, "<< >>");
    // No page lists the widget and no action entry leads to object 5, so both flags can come only
    // from the sweep over all objects.
    EXPECT_EQ(fx::scan_bytes(f), report(true, 0, 0, true));
}

TEST(Scan, DeepNameTreeChain)
{
    // 100,000 nodes, each naming the next; the last holds one pair.
    const int depth = 100000;
    // Only these two bodies go through the list; the rest of the file is appended as text. It gets
    // no cross-reference table and no trailer, so the objects have to be found by their headers.
    objlist objs = {{1, "<< /Type /Catalog /Names 2 0 R >>"}, {2, "<< /EmbeddedFiles 3 0 R >>"}};
    std::string f = "%PDF-1.4\n" + fx::obj(1, objs[0].second) + fx::obj(2, objs[1].second);
    // Nodes 3 to 100,002, each with the next number as its only kid. A walk that recursed once per
    // node would need 100,000 nested calls here, enough to endanger the stack.
    for (int n = 3; n < depth + 3; n++)
        f += fx::obj(n, "<< /Kids [" + std::to_string(n + 1) + " 0 R] >>");
    // Object 100,003 ends the chain. Its pair names the catalog, which is no file specification,
    // and still counts 1 because pairs are counted without looking at their targets.
    f += fx::obj(depth + 3, "<< /Names [(a) 1 0 R] >>");
    EXPECT_EQ(fx::scan_bytes(f), report(false, 1, 0, false));
}

// The steps build on each other: every check reads the state left by the calls before it, so they
// cannot be reordered or split into separate tests.
TEST(ScanReport, StateRules)
{
    quarlen_init();
    EXPECT_STREQ(quarlen_last_error(), "");
    std::string good = fx::write_temp("good.pdf", fx::simple_doc(" /OpenAction 5 0 R", "",
                                                                 {{5, "<< /S /JavaScript >>"}}));
    const char *r = quarlen_scan(good.c_str());
    ASSERT_NE(r, nullptr);
    // Copied because r points at storage the library owns; the copy is what later shows whether
    // that storage was left alone.
    std::string first = r;
    EXPECT_EQ(first, report(true, 0, 1, false));

    // A failed scan keeps the last report and sets the error.
    EXPECT_EQ(quarlen_scan(nullptr), nullptr);
    EXPECT_STREQ(quarlen_last_error(), "NULL path argument");
    EXPECT_EQ(quarlen_scan("/nonexistent.pdf"), nullptr);
    // Read through the old pointer on purpose: after two failures it must still be valid and hold
    // the same text.
    EXPECT_EQ(std::string(r), first);

    // A success does not clear the error.
    ASSERT_NE(quarlen_scan(good.c_str()), nullptr);
    // The message is the one from the failed open, two scans back; the NULL path message was
    // replaced by it, but the successful scan in between left it in place. Callers must therefore
    // judge success by the returned pointer, not by an empty error.
    EXPECT_STREQ(quarlen_last_error(), "cannot open /nonexistent.pdf");

    quarlen_cleanup();
    EXPECT_STREQ(quarlen_last_error(), "");
    // The pointer handed out before the cleanup must stay readable afterwards and show an empty
    // string, so the cleanup may empty the report but not release its storage.
    EXPECT_STREQ(r, "");
}

TEST(ScanReport, LongPathIsCutTo1023Bytes)
{
    // The path is 1 + 5000 + 4 = 5005 bytes, and with the 12 bytes of "cannot open " the full
    // message would be 5017.
    std::string path = "/" + std::string(5000, 'a') + ".pdf";
    EXPECT_EQ(quarlen_scan(path.c_str()), nullptr);
    std::string e = quarlen_last_error();
    EXPECT_EQ(e.size(), 1023u);
    // The cut must fall at the end: the prefix survives whole and is followed by the first 1011
    // bytes of the path.
    EXPECT_EQ(e.substr(0, 12), "cannot open ");
}

TEST(ScanReport, ShortFiles)
{
    // Proper prefixes of %PDF, one to three bytes long, so a header check that reads four bytes
    // without looking at the length would run past the end.
    for (std::string bytes : {"%", "%P", "%PD"}) {
        std::string p = fx::write_temp("short.pdf", bytes);
        EXPECT_EQ(quarlen_scan(p.c_str()), nullptr);
        // The escaped bytes are the UTF-8 form of an em dash, spelled out so that the expected
        // text does not depend on the source file's encoding.
        EXPECT_EQ(std::string(quarlen_last_error()),
                  "no PDF objects found \xe2\x80\x94 not a PDF: " + p);
    }
    // An empty file has a message of its own and must not fall through to the one about missing
    // objects.
    std::string p = fx::write_temp("empty.pdf", "");
    EXPECT_EQ(quarlen_scan(p.c_str()), nullptr);
    EXPECT_EQ(std::string(quarlen_last_error()), "empty input file: " + p);
}

TEST(Scan, RepeatedPagesCountAsIfReadEachTime)
{
    // Pages listed several times, with actions and attachments of every
    // kind: reading a page once and adding what it adds at every listing
    // gives the counts of reading it each time.
    const char *annots[] = {"<< /Subtype /FileAttachment /FS 20 0 R >>",
                            "<< /Subtype /FileAttachment >>",
                            "<< /Subtype /FileAttachment /FS << /F (x) >> >>",
                            "<< /Subtype /FileAttachment /FS 99999 0 R >>",
                            "<< /Subtype /Widget >>", "<< /Subtype /Link /A << /S /JavaScript >> >>"};
    // These add 0, 1 and 3 actions for each listing; /Y sits one level down, inside /X, and does
    // not count.
    const char *aas[] = {"", " /AA << /O 5 0 R >>", " /AA << /O 5 0 R /C 6 0 R /X << /Y 1 >> >>"};
    // A fixed seed, so every run builds the same 300 documents and a failure can be repeated.
    uint32_t seed = 5;
    // Returns a value from 0 to n - 1; n must not be 0. The unsigned product wraps at 32 bits by
    // definition, and the shift drops the low bits, which repeat with very short periods in a
    // generator of this kind.
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; round++) {
        std::vector<std::pair<int64_t, std::string>> objs;
        std::string kids;
        // The bound is drawn anew before every step. The first step always passes, so there are 1
        // to 12 kids, all among pages 3 to 6; more than four kids guarantee a repeated page.
        for (int k = 0; k < 1 + (int)rnd(12); k++)
            kids += std::to_string(3 + rnd(4)) + " 0 R ";
        objs.push_back({1, "<< /Type /Catalog /Pages 2 0 R /AF [20 0 R] >>"});
        objs.push_back({2, "<< /Type /Pages /Kids [" + kids + "] >>"});
        for (int p = 3; p < 7; p++) {
            std::string list;
            // Up to three annotations from objects 10 to 15, possibly none and possibly the same
            // one twice, so repeats occur within a page as well as between listings.
            for (int a = 0; a < (int)rnd(4); a++)
                list += std::to_string(10 + rnd(6)) + " 0 R ";
            objs.push_back({p, std::string("<< /Type /Page") + aas[rnd(3)] + " /Annots [" + list +
                                   "] >>"});
        }
        for (int a = 0; a < 6; a++)
            objs.push_back({10 + a, annots[a]});
        // Object 20 is named by the catalog's /AF and by the first annotation's /FS. Leaving it
        // out in some rounds covers both a reference that resolves and one that dangles, as 99999
        // always does.
        if (rnd(2))
            objs.push_back({20, "<< /Type /Filespec >>"});
        fx::loaded l(fx::pdf(objs));
        ASSERT_EQ(l.rc, 0);
        scan_counts once, each;
        // Both passes run on the same loaded document and differ only in the last argument, so a
        // difference in the counts can come only from how repeated pages are handled.
        scan_document_with(&l.d, &once, false);
        scan_document_with(&l.d, &each, true);
        // Comparing the whole struct also covers counters added to it later. The document is
        // printed on failure because nothing else identifies the random round.
        EXPECT_EQ(memcmp(&once, &each, sizeof once), 0) << fx::pdf(objs);
    }
}

TEST(Scan, OnePageListedThirtyThousandTimes)
{
    std::string kids;
    for (int i = 0; i < 30000; i++)
        kids += "3 0 R ";
    std::string page = "<<";
    // Padding of 30,000 × 9 = 270,000 bytes ahead of the entries that matter. Reading the page
    // again for each of its 30,000 listings would pass over some 8 billion bytes, so a scan that
    // does so shows up as a test that hardly finishes.
    for (int i = 0; i < 30000; i++)
        page += " /Type /X";
    page += " /Type /Page /AA << /O 5 0 R >> /Annots [7 0 R] >>";
    std::string f = fx::pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [" + kids + "] >>"},
                             {3, page},
                             {7, "<< /Subtype /FileAttachment >>"}});
    // Each listing adds the page's action and its attachment without a
    // usable file specification.
    EXPECT_EQ(fx::scan_bytes(f), report(false, 30000, 30000, false));
}

// Every definition of a number that a reader might use is judged: the one
// selection keeps and every one it sets aside, each in the part its number
// plays. A count is the most one definition of the number shows, so an
// update that copies a catalog or a page counts its actions once.
TEST(Scan, SetAsideDefinitions)
{
    // Left open, like the page below: each row appends its own entries and the closing >>.
    const std::string cat = "<< /Type /Catalog /Pages 2 0 R";
    const std::string page = "<< /Type /Page /Parent 2 0 R";
    const std::string tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const std::string js = "<< /S /JavaScript /JS (x) >>";
    // Where a number repeats, the later definition is the one kept. Counts take the largest value,
    // not the sum: /AA with three keys in one catalog and an open action in the other give 3, not
    // 4, and a tree of two pairs reached from both catalogs gives 2. Flags are set if either
    // definition sets them. In the last row the catalog text inside object 5's string stands later
    // in the file and so displaces the real object 1, whose open action must still be reported.
    struct defs {
        const char *what;
        objlist objs; // in file order, numbers repeated
        std::string expect;
    } cases[] = {
        {"an earlier catalog opens with JavaScript",
         {{1, cat + " /OpenAction 4 0 R >>"}, {2, tree}, {3, page + " >>"}, {4, js}, {1, cat + " >>"}},
         report(true, 0, 1, false)},
        {"an update copies the catalog's open action: counted once",
         {{1, cat + " /OpenAction [3 0 R /Fit] >>"}, {2, tree}, {3, page + " >>"},
          {1, cat + " /OpenAction [3 0 R /Fit] >>"}},
         report(false, 0, 1, false)},
        {"the most one catalog shows: three automatic actions beat one",
         {{1, cat + " /AA << /WC 4 0 R /WS 4 0 R /DS 4 0 R >> >>"}, {2, tree}, {3, page + " >>"},
          {4, "<< /S /Named /N /FirstPage >>"}, {1, cat + " /OpenAction [3 0 R /Fit] >>"}},
         report(false, 0, 3, false)},
        {"an earlier catalog's form and files",
         {{1, cat + " /AcroForm << /Fields [] >> /AF [5 0 R] >>"}, {2, tree}, {3, page + " >>"},
          {5, "<< /F (a) >>"}, {1, cat + " >>"}},
         report(false, 1, 0, true)},
        {"an earlier catalog's name tree, and the same tree again in the kept one",
         {{1, cat + " /Names << /EmbeddedFiles 6 0 R >> >>"}, {2, tree}, {3, page + " >>"},
          {6, "<< /Names [(a) 5 0 R (b) 7 0 R] >>"}, {1, cat + " /Names << /EmbeddedFiles 6 0 R >> >>"}},
         report(false, 2, 0, false)},
        {"an earlier page's automatic actions beyond the kept page's",
         {{1, cat + " >>"}, {2, tree}, {3, page + " /AA << /O 4 0 R /C 4 0 R >> >>"}, {4, js},
          {3, page + " /AA << /O 4 0 R >> >>"}},
         report(true, 0, 2, false)},
        {"an earlier page lists an annotation the kept one does not",
         {{1, cat + " >>"}, {2, tree}, {3, page + " /Annots [5 0 R] >>"},
          {5, "<< /Subtype /Widget /FT /Tx >>"}, {3, page + " >>"}},
         report(false, 0, 0, true)},
        {"an earlier annotation was a file attachment",
         {{1, cat + " >>"}, {2, tree}, {3, page + " /Annots [5 0 R] >>"},
          {5, "<< /Subtype /FileAttachment /FS 6 0 R >>"}, {6, "<< /F (a) >>"},
          {5, "<< /Subtype /Text >>"}},
         report(false, 1, 0, false)},
        {"an earlier annotation probes JavaScript",
         {{1, cat + " >>"}, {2, tree}, {3, page + " /Annots [5 0 R] >>"},
          {5, "<< /Subtype /Link /A << /S /JavaScript /JS (x) >> >>"}, {5, "<< /Subtype /Link >>"}},
         report(true, 0, 0, false)},
        {"an earlier action object names JavaScript (the sweep)",
         {{1, cat + " >>"}, {2, tree}, {3, page + " >>"}, {4, js}, {4, "<< /S /Named /N /FirstPage >>"}},
         report(true, 0, 0, false)},
        {"an earlier definition of a number no part reaches: the sweep alone",
         {{1, cat + " >>"}, {2, tree}, {3, page + " >>"}, {9, "<< /OpenAction 4 0 R /AA << /O 4 0 R >> >>"},
          {9, "<< >>"}},
         report(false, 0, 0, false)},
        {"the catalog's text in the Info's string, endobj and all, shadows the real one",
         {{1, cat + " /OpenAction 4 0 R >>"}, {2, tree}, {3, page + " >>"}, {4, js},
          {5, "<< /Title (1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj) >>"}},
         report(true, 0, 1, false)},
    };
    for (const defs &c : cases) {
        std::string bytes = fx::pdf(c.objs);
        doc d;
        ASSERT_EQ(fx::load_bytes(bytes, &d), 0) << c.what;
        // Guards the row itself: if no definition had been set aside, the expected report could
        // come out right without testing anything.
        EXPECT_GT(d.set_aside, 0) << c.what;
        doc_free(&d);
        EXPECT_EQ(fx::scan_bytes(bytes), c.expect) << c.what;
    }
}

// A definition in an object stream that the file's own definition of the
// number shadows is set aside and judged; the selection itself is as it was.
TEST(Scan, SetAsideObjectStreamMember)
{
    // The stream's index: object 1 at offset 0 and object 4 at offset 60, both counted from
    // /First, which is the length of this string.
    std::string head = "1 0 4 60 ";
    std::string m1 = "<< /Type /Catalog /Pages 2 0 R /OpenAction 4 0 R >>";
    // Pads the 51 bytes of the catalog to 60, so that object 4 begins where the index says. The
    // text must not grow past 60 bytes, or the unsigned subtraction wraps to a huge length.
    m1 += std::string(60 - m1.size(), ' ');
    std::string data = head + m1 + "<< /S /JavaScript /JS (x) >>";
    std::string bytes = fx::pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                                 {5, fx::stream_body("/Type /ObjStm /N 2 /First " + std::to_string(head.size()), data)}});
    doc d;
    ASSERT_EQ(fx::load_bytes(bytes, &d), 0);
    // One, not two: object 4 exists only in the stream, so nothing shadows it and it is kept as
    // usual.
    EXPECT_EQ(d.set_aside, 1);
    const obj_entry *kept = objs_find(&d.objs, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->in_objstm);
    EXPECT_TRUE(set_aside_defs(&d).begin()->in_objstm);
    doc_free(&d);
    // The kept catalog has no open action, so both the action and the JavaScript it leads to
    // through object 4 are credited to the shadowed member.
    EXPECT_EQ(fx::scan_bytes(bytes), report(true, 0, 1, false));
}
