// The promise of every sanitize mode: its output, scanned, reports none of
// the kinds the mode removes. Checked on the example files, the fuzz seeds
// and regressions, a table of documents that each once broke it, and
// documents made at random from the pieces the rules look for.
#include <cstring>
#include <gtest/gtest.h>

#include <dirent.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "postcondition.h"
#include "quarlen.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

using objlist = std::vector<std::pair<int64_t, std::string>>;

const int modes[] = {MODE_FULL, MODE_JS, MODE_ATTACHMENTS, MODE_ACTIONS};

// Kinds a mode's rules leave in place on purpose, each with its reason:
// none. A leftover is a fault to mend in the rules. The output is judged
// as written: where it reads back otherwise than the edits decided (a
// header inside a body taken for an object of its own), the run itself
// finds that out and writes nothing.

// "" when every mode keeps its promise on bytes; else what is left where.
// A run that fails closed (nothing written, and a message that says so)
// keeps the promise too, when closed is given: those are counted there.
// Without it, every run must succeed.
std::string leftovers_of(const std::string &bytes, int *closed = nullptr)
{
    std::string in = fx::write_temp("post_in.pdf", bytes);
    doc d;
    if (doc_load(in.c_str(), &d) != 0)
        return ""; // no document, no sanitize
    std::string left;
    for (int mode : modes) {
        std::string out = fx::temp_path("post_out.pdf");
        if (sanitize_run(in.c_str(), out.c_str(), mode) != 1) {
            // A copy without its catalog is refused: nothing written
            // leaves nothing behind.
            if (strncmp(quarlen_last_error(), "no document catalog found", 25) == 0)
                continue;
            if (closed && post::failed_closed(quarlen_last_error(), out.c_str())) {
                ++*closed;
                continue;
            }
            left += "mode " + std::to_string(mode) + " failed: " + quarlen_last_error() + "; ";
            continue;
        }
        std::string l = post::check_output(&d, mode, out.c_str());
        if (!l.empty())
            left += "mode " + std::to_string(mode) + " leaves " + l + "; ";
    }
    doc_free(&d);
    return left;
}

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

const std::string js_action = "<< /S /JavaScript /JS (app.alert(1)) >>";

} // namespace

TEST(SanitizePostcondition, ExamplesSeedsAndRegressions)
{
    const std::string root = std::string(QUARLEN_TEST_DATA) + "/../..";
    int files = 0;
    int closed = 0;
    for (const char *dir : {"/examples", "/fuzz/seeds/sanitize", "/fuzz/seeds/scan",
                            "/fuzz/regressions/pdf"}) {
        // The examples and seeds are documents a reader opens: each is
        // sanitized. The regressions are fuzz finds, and may be refused.
        const bool found = strstr(dir, "regressions") != nullptr;
        for (const std::string &f : files_in(root + dir)) {
            if (f.size() > 3 && (f.compare(f.size() - 3, 3, ".py") == 0 ||
                                 f.compare(f.size() - 2, 2, ".c") == 0 ||
                                 f.compare(f.size() - 4, 4, ".txt") == 0))
                continue;
            files++;
            EXPECT_EQ(leftovers_of(fx::read_file(f), found ? &closed : nullptr), "") << f;
        }
    }
    EXPECT_GT(files, 30);
    RecordProperty("failed_closed", closed);
}

// Each of these once scanned clean of nothing after a sanitize of the
// mode that should have removed it.
TEST(SanitizePostcondition, DocumentsThatOnceBrokeIt)
{
    struct fault {
        const char *name;
        std::string bytes;
    };
    const std::string aa_target = "<< /WC 8 0 R /T (JS) >>";
    const fault cases[] = {
        // The scan probes the bytes of the dictionary an /AA refers to; a
        // name search of it missed the string.
        {"catalog /AA by reference, JS only in a string",
         fx::simple_doc(" /AA 7 0 R", "", {{7, aa_target}, {8, "<< /S /GoTo /D [3 0 R /Fit] >>"}})},
        {"page /AA by reference, JS only in a string",
         fx::simple_doc("", " /AA 7 0 R", {{7, aa_target}, {8, "<< /S /GoTo /D [3 0 R /Fit] >>"}})},
        // The scan looks at the first entry the edit left.
        {"two open actions", fx::simple_doc(" /OpenAction 4 0 R /OpenAction 5 0 R", "",
                                            {{4, js_action}, {5, js_action}})},
        {"two catalog /AA", fx::simple_doc(" /AA << /O 4 0 R >> /AA << /C 5 0 R /X (JS) >>", "",
                                           {{4, js_action}, {5, js_action}})},
        {"two page /AA", fx::simple_doc("", " /AA << /O 4 0 R >> /AA << /C 4 0 R /X (JS) >>",
                                        {{4, js_action}})},
        {"an /OpenAction name with no value", fx::simple_doc(" /X [/OpenAction]")},
        {"two /AF", fx::simple_doc(" /AF /None /AF [6 0 R]", "",
                                   {{6, "<< /Type /Filespec /F (a) >>"}})},
        {"two /AcroForm", fx::simple_doc(" /AcroForm << /Fields [] >> /AcroForm 5 0 R", "",
                                         {{5, "<< /Fields [] >>"}})},
        {"two /EmbeddedFiles in the name dictionary",
         fx::simple_doc(" /Names 5 0 R", "",
                        {{5, "<< /EmbeddedFiles 6 0 R /EmbeddedFiles 6 0 R >>"},
                         {6, "<< /Names [(a) << /F (a) >>] >>"}})},
        {"two /JavaScript in the name dictionary",
         fx::simple_doc(" /Names 5 0 R", "",
                        {{5, "<< /JavaScript 6 0 R /JavaScript 6 0 R /Dests 7 0 R >>"},
                         {6, "<< /Names [(a) 4 0 R] >>"}, {4, js_action}})},
        // The catalog is never blanked for JavaScript.
        {"inline JavaScript tree in the catalog", fx::simple_doc(" /Names << /JavaScript 6 0 R >>")},
        {"a /JS entry nested in the catalog", fx::simple_doc(" /PieceInfo << /JS 1 >>")},
        // The scan probes every annotation of a page.
        {"a widget whose field name holds JS", fx::simple_doc("", " /Annots [5 0 R]",
                                                              {{5, "<< /Subtype /Widget /T (JS) >>"}})},
        {"a link with a second action entry",
         fx::simple_doc("", " /Annots [5 0 R]",
                        {{5, "<< /Subtype /Link /A << /S /URI >> /A " + js_action + " >>"}})},
        // A replacement wins over a blank in the writer.
        {"an edited page that still names /JS",
         fx::simple_doc("", " /AA << /O " + js_action + " >> /PieceInfo << /JS 1 >>")},
        // An edit from the input's text undid the catalog's edit.
        {"the catalog listed as a page's annotation",
         fx::simple_doc(" /AF [6 0 R] /OpenAction 4 0 R /AcroForm 7 0 R /AA << /O 4 0 R >>",
                        " /Annots [1 0 R]",
                        {{4, js_action}, {6, "<< /Type /Filespec >>"}, {7, "<< /Fields [] >>"}})},
        // The page is blanked as a dropped annotation and stored as a page;
        // its /Annots value cannot be cut, so it still lists itself.
        {"a page that is its own file attachment",
         fx::simple_doc("", " /Subtype /FileAttachment /Annots\f[3 0 R 5 0 R]",
                        {{5, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"}})},
        // The page tree is read from the catalog's bytes past its
        // dictionary until full writes the dictionary alone: the page it
        // then names was never edited.
        {"a catalog whose bytes past its dictionary say /Type /Pages",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 3 0 R /AF [6 0 R] >>\n<< /Type /Pages >>\n"
         "endobj\n3 0 obj\n<< /Type /Page /AA << /O 4 0 R >> >>\nendobj\n4 0 obj\n" +
             js_action +
             "\nendobj\n6 0 obj\n<< /Type /Filespec /F (a) >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n"},
        // A page is written as its edit leaves it, so as its own
        // annotation it cannot be emptied for the bytes "JS" it holds: it
        // leaves its own list instead.
        {"a page listing itself, holding the bytes JS",
         fx::simple_doc("", " /Annots [3 0 R 5 0 R] /PieceInfo (JS)",
                        {{5, "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>"}})},
        // The /AF array never closes inside the catalog's dictionary, so it
        // reads the stream's /Length too: 50 names no object, but the
        // writer's corrected 3 does.
        {"a catalog stream whose open /AF array holds a wrong /Length",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AF [99 /Length 50 >>\nstream\nabc\n"
         "endstream\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n3 0 obj\n"
         "<< /Type /Filespec /F (a) >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n"},
        // The catalog is also the page: its rebuilt list copies an inline
        // dictionary from an array object, and that holds an /OpenAction
        // the scan reads as the catalog's.
        {"the catalog as a page whose shared list holds an /OpenAction inline",
         "%PDF-1.4\n1 0 obj\n<< /Type /Page /Pages 2 0 R /Parent 2 0 R /Annots 6 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [1 0 R] /Count 1 >>\nendobj\n4 0 obj\n" + js_action +
             "\nendobj\n6 0 obj\n[ << /Subtype /Link /A 4 0 R >> << /Subtype /Square /OpenAction 4 0 R >> ]\n"
             "endobj\ntrailer\n<< /Root 1 0 R >>\n"},
        // A kept inline annotation that names /Annots, copied into the
        // rebuilt list, would read there as another list of the page,
        // naming again the array the JavaScript was dropped from.
        {"an inline annotation naming the list it stands in",
         fx::simple_doc("", " /Annots 6 0 R",
                        {{6, "[ << /S /JavaScript /JS (1) >> << /Subtype /Square /Annots 6 0 R >> ]"}})},
        // The scan judges every /OpenAction and /AA; under js the first
        // alone was, and it names no object. (The probe finds the bytes
        // JavaScript after an empty name, where no /JS name is left to cut.)
        {"a catalog's second /OpenAction holds JavaScript",
         fx::simple_doc(" /OpenAction 9 0 R /OpenAction << /S / JavaScript /JS (x) >>", "")},
        {"a page's second /AA holds JavaScript",
         fx::simple_doc("", " /AA 9 0 R /AA << /O << /S / JavaScript /JS (x) >> >>")},
        // The page-tree node is also the page's annotation, dropped for the
        // bytes JavaScript it holds; rewriting its inline page must not
        // bring it back.
        {"a node with an inline page, listed as an annotation that goes",
         "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R "
         "<< /Type /Page /Parent 2 0 R /AA << /O 4 0 R >> >>] /Count 2 /X (JavaScript) >>\nendobj\n3 0 obj\n"
         "<< /Type /Page /Parent 2 0 R /Annots [2 0 R] >>\nendobj\n4 0 obj\n" + js_action +
             "\nendobj\ntrailer\n<< /Root 1 0 R >>\n"},
        // The scan reads every list; the rebuilt one must replace them all.
        {"a page naming /Annots twice, a dropped annotation in the second",
         fx::simple_doc("", " /Annots [6 0 R] /Annots [5 0 R 6 0 R]",
                        {{5, "<< /Type /Annot /Subtype /Widget /T (a) >>"},
                         {6, "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>"}})},
    };
    int closed = 0;
    for (const fault &c : cases)
        EXPECT_EQ(leftovers_of(c.bytes, &closed), "") << c.name;
    RecordProperty("failed_closed", closed);
}

// A reader takes the last of a repeated key: the annotations there are the
// ones it shows, so the scan counts them and the edits reach them.
TEST(SanitizePostcondition, EveryAnnotsListOfAPageCounts)
{
    const std::string square = "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>";
    const std::string form = fx::write_temp(
        "annots_twice_form.pdf",
        fx::simple_doc("", " /Annots [6 0 R] /Annots [5 0 R 6 0 R]",
                       {{5, "<< /Type /Annot /Subtype /Widget /T (a) >>"}, {6, square}}));
    const char *report = quarlen_scan(form.c_str());
    ASSERT_NE(report, nullptr) << quarlen_last_error();
    EXPECT_NE(strstr(report, "\"forms\":true"), nullptr) << report;

    const std::string launch = fx::write_temp(
        "annots_twice_launch.pdf",
        fx::simple_doc("", " /Annots [6 0 R] /Annots [5 0 R 6 0 R]",
                       {{5, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Launch /F (calc.exe) >> >>"},
                        {6, square}}));
    std::string out = fx::temp_path("annots_twice_out.pdf");
    ASSERT_EQ(sanitize_run(launch.c_str(), out.c_str(), MODE_FULL), 1) << quarlen_last_error();
    EXPECT_EQ(fx::read_file(out).find("/Launch"), std::string::npos);
}

// The check for rich media reads a page's lists as the scan does: a player
// written inline counts, and so does one in a second list; digits inside
// an element (here a hex string that swallows the rest) are no reference.
TEST(SanitizePostcondition, RichMediaIsLookedForAsListsRead)
{
    const std::string rich = "<< /Type /Annot /Subtype /RichMedia /Rect [0 0 9 9] >>";
    struct kase {
        const char *name;
        std::string annots;
        bool found;
    } cases[] = {
        {"inline", " /Annots [" + rich + "]", true},
        {"by reference in a second list", " /Annots [] /Annots [5 0 R]", true},
        {"digits inside a hex string", " /Annots [1< /X [5 0 R] >>", false},
    };
    for (const kase &c : cases) {
        doc d;
        ASSERT_EQ(fx::load_bytes(fx::simple_doc("", c.annots, {{5, rich}}), &d), 0) << c.name;
        EXPECT_EQ(post::click_leftovers(&d), c.found ? "rich media" : "") << c.name;
        doc_free(&d);
    }
}

// A page named among its own annotations, holding the bytes JS: under js it
// leaves its own list and stays a page, rather than being emptied.
TEST(SanitizePostcondition, APageListingItselfStaysAPage)
{
    const std::string in = fx::write_temp(
        "self_listed.pdf", fx::simple_doc("", " /Annots [3 0 R 5 0 R] /PieceInfo (JS)",
                                          {{5, "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>"}}));
    for (int mode : {(int)MODE_JS, (int)MODE_FULL}) {
        std::string out = fx::temp_path("self_listed_out.pdf");
        ASSERT_EQ(sanitize_run(in.c_str(), out.c_str(), mode), 1) << quarlen_last_error();
        doc d;
        ASSERT_EQ(doc_load(out.c_str(), &d), 0);
        ASSERT_EQ(d.pages.count, 1) << "mode " << mode;
        EXPECT_EQ(d.pages.items[0], 3);
        EXPECT_EQ(post::leftovers(mode, [&] {
                      scan_counts c;
                      scan_document(&d, &c);
                      return c;
                  }()),
                  "");
        doc_free(&d);
    }
}

// Documents made of the pieces the scan and the edits look for, placed in
// the catalog, the page, its annotations and other objects, each referring
// to others at random.
TEST(SanitizePostcondition, RandomDocuments)
{
    const char *pieces[] = {
        "/OpenAction 4 0 R ", "/OpenAction << /S /JavaScript /JS (x) >> ", "/AA << /O 4 0 R >> ",
        "/AA 5 0 R ", "/AA 9 0 R ", "/A 4 0 R ", "/JS (x) ", "/S /JavaScript ", "(JS) ",
        "/AcroForm 6 0 R ", "/Subtype /Widget ", "/Subtype /FileAttachment /FS 7 0 R ",
        "/FS << /F (a) >> ", "/Type /Filespec ", "/EmbeddedFiles 8 0 R ", "/Names 5 0 R ",
        "/Names [(a) 7 0 R] ", "/JavaScript 8 0 R ", "/AF [7 0 R] ", "/Kids [8 0 R] ",
        "/Annots [5 0 R 6 0 R 9 0 R] ", "/X << ", ">> ", "[ ", "] ", "/T (a) ", "/Type /EmbeddedFile ",
        "/Collection << >> ", "/Dests 3 0 R ", "/Annots [1 0 R] ",
    };
    const size_t n_pieces = sizeof pieces / sizeof pieces[0];
    std::mt19937 rng(13);
    // The inside of a dictionary: parts pieces, nested ones closed.
    auto entries = [&](int parts) {
        std::string b = " ";
        int open = 0;
        for (int p = 0; p < parts; p++) {
            std::string piece = pieces[rng() % n_pieces];
            if (piece == "/X << ")
                open++;
            if (piece == ">> ") {
                if (open == 0)
                    continue;
                open--;
            }
            b += piece;
        }
        while (open-- > 0)
            b += ">> ";
        return b;
    };
    int closed = 0;
    for (int round = 0; round < 300; round++) {
        objlist more;
        for (int64_t n = 4; n <= 9; n++)
            more.push_back({n, "<<" + entries((int)(rng() % 5)) + ">>"});
        std::string bytes = fx::simple_doc(entries((int)(rng() % 4)),
                                           " /Annots [5 0 R 6 0 R 9 0 R]" + entries((int)(rng() % 3)),
                                           more);
        ASSERT_EQ(leftovers_of(bytes, &closed), "") << "round " << round << "\n" << bytes;
    }
    // Most of them are written: the check refuses only what the edits
    // could not make whole.
    EXPECT_LT(closed, 300 * 4 / 10) << closed << " runs of 1200 failed closed";
    RecordProperty("failed_closed", closed);
}

// Outlines made of the pieces the outline edits look for: links between
// items, actions of every kind inline and by reference, /Next values of
// each form, repeated and escaped keys, arrays and dictionaries left open
// or nested, each object referring to others at random. After full a
// second pass of the edits finds nothing more to take out.
TEST(SanitizePostcondition, RandomOutlines)
{
    const char *pieces[] = {
        "/First 5 0 R ", "/Next 6 0 R ", "/Last 7 0 R ", "/Prev 8 0 R ", "/First 9 0 R ", "/Next 10 0 R ",
        "/A 6 0 R ", "/A 9 0 R ", "/A 11 0 R ", "/A << /S /GoTo /D [3 0 R /Fit] ", "/A << /S /Launch /F (x) ",
        "/S /GoTo ", "/S /Launch ", "/S /GoToR ", "/S /SubmitForm ", "/S /Named ", "/S /L#61unch ",
        "/#53 /ImportData ", "/S 12 0 R ", "/JS (x) ", "/Next << /S /GoToE ", "/Next << /S /Named ",
        "/Next [ ", "/Next 11 0 R ", "/Next 12 0 R ", "/N#65xt 9 0 R ", "<< ", ">> ", "[ ", "] ",
        "/D [3 0 R /Fit] ", "(>>) ", "% >>\n", "5 0 R ", "/Subtype /RichMedia ", "/Annots [9 0 R] ",
    };
    const size_t n_pieces = sizeof pieces / sizeof pieces[0];
    std::mt19937 rng(17);
    auto entries = [&](int parts) {
        std::string b = " ";
        for (int p = 0; p < parts; p++)
            b += pieces[rng() % n_pieces];
        return b;
    };
    for (int round = 0; round < 400; round++) {
        objlist more = {{4, "<< /Type /Outlines /First 5 0 R" + entries((int)(rng() % 3)) + ">>"}};
        for (int64_t n = 5; n <= 11; n++)
            more.push_back({n, "<<" + entries((int)(rng() % 7)) + ">>"});
        more.push_back({12, rng() % 2 ? "/Launch" : "[9 0 R 11 0 R]"});
        std::string bytes = fx::simple_doc(" /Outlines 4 0 R", " /Annots [9 0 R 10 0 R]", more);
        ASSERT_EQ(leftovers_of(bytes), "") << "round " << round << "\n" << bytes;
    }
}
