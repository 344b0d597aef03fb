// The edit steps through whole runs: what each mode does to the catalog,
// the name dictionary, pages, annotations and every other object, and how
// replacements and blanks combine in the written file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "rules/rules.h"
#include "lex/lex.h"
#include "load/load.h"
#include "fixture.h"
#include "quarlen.h"
#include "output/output.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

using objlist = std::vector<std::pair<int64_t, std::string>>;

// Writes the bytes to a temp file, sanitizes it in the given mode and returns the output's bytes.
// A failed run is recorded with EXPECT because gtest's ASSERT macros need a function that returns
// void. The file names are fixed, so one run's files are replaced by the next.
std::string run(const std::string &bytes, int mode, int *rc_out = nullptr)
{
    std::string in = fx::write_temp("in.pdf", bytes);
    std::string out = fx::temp_path("out.pdf");
    int rc = sanitize_run(in.c_str(), out.c_str(), mode);
    if (rc_out)
        *rc_out = rc;
    EXPECT_EQ(rc, 1) << quarlen_last_error();
    return fx::read_file(out);
}

// What the output holds after object n's header line, through endobj.
std::string body(const std::string &out, int64_t n, int64_t gen = 0)
{
    // A plain search for "3 0 obj" would also hit inside "13 0 obj", so the header must follow a
    // line break. The one exception is offset 15, where the output's first object starts, right
    // after the file header.
    std::string hdr = std::to_string(n) + " " + std::to_string(gen) + " obj\n";
    size_t p = out.find(hdr);
    if (p != 15)
        p = out.find("\n" + hdr);
    // This text equals none of the expected bodies, so a lost object shows up as a failed
    // comparison.
    if (p == std::string::npos)
        return "<missing>";
    // The second search matched from the line break, so step over it to the header itself.
    if (p != 15)
        p += 1;
    // The 7 is the length of "endobj" and its LF, which the returned text includes. The first such
    // text after the header ends the body, so fixture bodies must not contain it themselves.
    size_t end = out.find("endobj\n", p);
    return out.substr(p + hdr.size(), end + 7 - p - hdr.size());
}

// The three ways a body can come out, for a fixture object whose input body
// was `text` (fx::obj puts one LF before endobj, which the copy keeps).
std::string same(const std::string &text) { return text + "\n\nendobj\n"; }
// One LF where a copy has two. That tells a stored replacement from an untouched copy even when
// their texts are equal, so a needless edit fails a check against same().
std::string replaced(const std::string &text) { return text + "\nendobj\n"; }
// A blanked object keeps its number and header, so references to it still find an object, now an
// empty dictionary.
const std::string blanked = "<< >>\nendobj\n";

// Left open on purpose: a test appends its extra entries and then " >>". The result must equal the
// text fx::simple_doc writes for object 1, byte for byte, spaces included.
const std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
// The page is object 3 of the simple document and is left open like the catalog text.
const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]";

const std::string js_action = "<< /S /JavaScript /JS (app.alert(1)) >>";
const std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) >>";
const std::string link_annot = "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>";

// One document, one mode and the bodies to check. Objects not listed in expect are not checked, so
// a case names the ones its rule touches and those that must survive it.
struct edit_case {
    const char *name;
    int mode;
    std::string catalog_extra;
    std::string page_extra;
    objlist more;
    // Expected bodies: object number and what follows its header line.
    std::vector<std::pair<int64_t, std::string>> expect;
};

// Each case gets its own document and run. EXPECT lets the remaining cases go on after a failure,
// and the case name in the message tells which row broke.
void run_cases(const std::vector<edit_case> &cases)
{
    for (const auto &c : cases) {
        std::string out = run(fx::simple_doc(c.catalog_extra, c.page_extra, c.more), c.mode);
        for (const auto &e : c.expect)
            EXPECT_EQ(body(out, e.first), e.second) << c.name << ", object " << e.first;
    }
}

} // namespace

TEST(CatalogEdits, PerMode)
{
    const std::string plain_cat = catalog + " >>";
    const std::string oa = " /OpenAction 4 0 R";
    run_cases({
        {"JS open action, remove_js", MODE_JS, oa, "", {{4, js_action}},
         {{1, replaced(plain_cat)}, {4, blanked}}},
        {"JS open action, remove_actions", MODE_ACTIONS, oa, "", {{4, js_action}},
         {{1, replaced(plain_cat)}, {4, same(js_action)}}},
        {"JS open action, remove_attachments", MODE_ATTACHMENTS, oa, "", {{4, js_action}},
         {{1, same(catalog + oa + " >>")}, {4, same(js_action)}}},
        {"destination array stays under remove_js", MODE_JS, " /OpenAction [3 0 R /Fit]", "", {},
         {{1, same(catalog + " /OpenAction [3 0 R /Fit] >>")}}},
        {"destination array goes under remove_actions", MODE_ACTIONS,
         " /OpenAction [3 0 R /Fit]", "", {}, {{1, replaced(plain_cat)}}},
        {"open action naming no object stays", MODE_JS, " /OpenAction 40 0 R", "", {},
         {{1, same(catalog + " /OpenAction 40 0 R >>")}}},
        // An inline open action is judged by its own bytes: a go-to stays,
        // whatever follows it; the catalog's /JavaScript tree goes.
        {"inline open action is judged by its own bytes", MODE_JS,
         " /OpenAction << /S /GoTo /D [3 0 R /Fit] >> /Names << /JavaScript 9 0 R >>", "", {},
         {{1, replaced(catalog + " /OpenAction << /S /GoTo /D [3 0 R /Fit] >> /Names << >> >>")}}},
        {"inline open action holding JavaScript goes", MODE_JS,
         " /OpenAction << /S /JavaScript /JS (x) >>", "", {}, {{1, replaced(plain_cat)}}},
        {"inline AA of references stays; the sweep takes the action", MODE_JS,
         " /AA << /WC 7 0 R >>", "", {{7, js_action}},
         {{1, same(catalog + " /AA << /WC 7 0 R >> >>")}, {7, blanked}}},
        // "JS" in a string of the dictionary an /AA refers to is no
        // JavaScript: the scan does not report it, and the /AA stays.
        {"AA by reference, JS only in a string, stays under remove_js", MODE_JS, " /AA 7 0 R", "",
         {{7, "<< /WC 8 0 R /T (JS) >>"}},
         {{1, same(catalog + " /AA 7 0 R >>")}, {7, same("<< /WC 8 0 R /T (JS) >>")}}},
        {"AA by reference without JS stays under remove_js", MODE_JS, " /AA 7 0 R", "",
         {{7, "<< /WC 8 0 R /T (x) >>"}}, {{1, same(catalog + " /AA 7 0 R >>")}}},
        {"AA under remove_actions", MODE_ACTIONS, " /AA << /WC 7 0 R >>", "", {{7, js_action}},
         {{1, replaced(plain_cat)}, {7, same(js_action)}}},
        {"AcroForm under full: catalog replaced, not blanked", MODE_FULL,
         " /AcroForm 5 0 R", "", {{5, "<< /Fields [6 0 R] >>"}, {6, widget}},
         {{1, replaced(plain_cat)}, {5, same("<< /Fields [6 0 R] >>")}, {6, blanked}}},
        {"AcroForm under forms alone", MODE_FORMS, " /AcroForm << /Fields [] >>", "", {},
         {{1, replaced(plain_cat)}}},
        {"AcroForm kept by remove_js", MODE_JS, " /AcroForm 5 0 R", "",
         {{5, "<< /Fields [] >>"}}, {{1, same(catalog + " /AcroForm 5 0 R >>")}}},
        {"attachment entries", MODE_ATTACHMENTS,
         " /AF [7 0 R] /Collection << /View /D >> /EmbeddedFiles 8 0 R", "",
         {{7, "<< /Type /Filespec /F (a.txt) >>"}},
         {{1, replaced(plain_cat)}, {7, blanked}}},
        // The catalog is never blanked; the scan counts its /JavaScript
        // tree, so remove_js takes the tree out of the inline dictionary.
        {"inline name dictionary, remove_js alone loses its JavaScript tree", MODE_JS,
         " /Names << /JavaScript 9 0 R /Dests 4 0 R >>", "", {{9, "<< /Names [(a) 10 0 R] >>"}},
         {{1, replaced(catalog + " /Names << /Dests 4 0 R >> >>")},
          {9, same("<< /Names [(a) 10 0 R] >>")}}},
        {"inline name dictionary goes whole with JS and attachments", MODE_JS | MODE_ATTACHMENTS,
         " /Names << /JavaScript 9 0 R /Dests 4 0 R >>", "", {}, {{1, replaced(plain_cat)}}},
        {"inline name dictionary loses EmbeddedFiles under attachments", MODE_ATTACHMENTS,
         " /Names << /EmbeddedFiles 9 0 R /JavaScript 8 0 R >>", "", {},
         {{1, replaced(catalog + " /Names << /JavaScript 8 0 R >> >>")}}},
    });
}

// With /Names held by reference, the edit belongs to object 5 and the catalog must come out as a
// plain copy. Just the tree entries the mode covers leave object 5.
TEST(CatalogEdits, ReferencedNameDictionary)
{
    // Later rows index this list by position, not by object number: more[0] is object 5 and
    // more[4] is object 10. Object 8 is not defined, so /Dests 8 0 R must be carried over without
    // being resolved.
    const objlist more = {
        {5, "<< /JavaScript 6 0 R /EmbeddedFiles 7 0 R /Dests 8 0 R >>"},
        {6, "<< /Names [(a) 9 0 R] >>"},
        {7, "<< /Names [(f) 10 0 R] >>"},
        {9, js_action},
        {10, "<< /Type /Filespec /F (f.txt) /EF << /F 11 0 R >> >>"},
        {11, fx::stream_body("/Type /EmbeddedFile", "secret bytes")},
    };
    const std::string cat = catalog + " /Names 5 0 R >>";
    // After remove_js, object 5 loses /JavaScript, action 9 is blanked and file specification 10
    // is copied. remove_attachments does the reverse and blanks both 10 and its stream 11. The
    // last row expects same(), so an edit that changes nothing must not be stored as a
    // replacement.
    run_cases({
        {"remove_js", MODE_JS, " /Names 5 0 R", "", more,
         {{1, same(cat)},
          {5, replaced("<< /EmbeddedFiles 7 0 R /Dests 8 0 R >>")},
          {9, blanked},
          {10, same(more[4].second)}}},
        {"remove_attachments", MODE_ATTACHMENTS, " /Names 5 0 R", "", more,
         {{1, same(cat)},
          {5, replaced("<< /JavaScript 6 0 R /Dests 8 0 R >>")},
          {9, same(js_action)},
          {10, blanked},
          {11, blanked}}},
        {"full", MODE_FULL, " /Names 5 0 R", "", more,
         {{1, same(cat)}, {5, replaced("<< /Dests 8 0 R >>")}, {9, blanked}, {11, blanked}}},
        {"remove_actions leaves it", MODE_ACTIONS, " /Names 5 0 R", "", more,
         {{5, same(more[0].second)}}},
        {"nothing to remove: not stored", MODE_FULL, " /Names 5 0 R", "",
         {{5, "<< /Dests 8 0 R >>"}}, {{5, same("<< /Dests 8 0 R >>")}}},
    });
    // The embedded file's data are not written.
    std::string out = run(fx::simple_doc(" /Names 5 0 R", "", more), MODE_ATTACHMENTS);
    // The whole output is searched, not just object 11, so data left behind anywhere would be
    // found.
    EXPECT_EQ(out.find("secret bytes"), std::string::npos);
}

TEST(PageEdits, PerMode)
{
    const std::string plain_page = page + " >>";
    run_cases({
        {"page AA under remove_actions", MODE_ACTIONS, "", " /AA << /O 9 0 R >>",
         {{9, js_action}}, {{3, replaced(plain_page)}, {9, same(js_action)}}},
        {"page AA holding inline JS under remove_js", MODE_JS, "",
         " /AA << /O << /S /JavaScript /JS (x) >> >>", {}, {{3, replaced(plain_page)}}},
        {"page AA by reference, JS only in a string, stays under remove_js", MODE_JS, "",
         " /AA 7 0 R", {{7, "<< /O 8 0 R /T (JS) >>"}}, {{3, same(page + " /AA 7 0 R >>")}}},
        {"page AA of references under remove_js: the sweep takes the action", MODE_JS, "",
         " /AA << /O 9 0 R >>", {{9, js_action}},
         {{3, same(page + " /AA << /O 9 0 R >> >>")}, {9, blanked}}},
        {"widget dropped, link_annot kept", MODE_FULL, "", " /Annots [5 0 R 6 0 R] /Contents 7 0 R",
         {{5, widget}, {6, link_annot}, {7, fx::stream_body("", "q")}},
         {{3, replaced(page + " /Contents 7 0 R  /Annots [ 6 0 R ]>>")},
          {5, blanked},
          {6, same(link_annot)}}},
        {"every annotation dropped: no /Annots", MODE_FORMS, "", " /Annots [5 0 R]",
         {{5, widget}}, {{3, replaced(plain_page)}, {5, blanked}}},
        {"file attachment dropped with its file specification", MODE_ATTACHMENTS, "",
         " /Annots [5 0 R 6 0 R]",
         {{5, "<< /Type /Annot /Subtype /FileAttachment /FS 8 0 R >>"},
          {6, link_annot},
          {8, "<< /Type /Filespec /F (a) >>"}},
         {{3, replaced(page + "  /Annots [ 6 0 R ]>>")}, {5, blanked}, {8, blanked}}},
        {"file attachment kept by remove_js", MODE_JS, "", " /Annots [5 0 R]",
         {{5, "<< /Type /Annot /Subtype /FileAttachment /FS 8 0 R >>"}},
         {{3, same(page + " /Annots [5 0 R] >>")},
          {5, same("<< /Type /Annot /Subtype /FileAttachment /FS 8 0 R >>")}}},
        {"link_annot loses its URI action under remove_js; the page is not stored", MODE_JS, "",
         " /Annots [6 0 R]",
         {{6, "<< /Type /Annot /Subtype /Link /A << /S /URI /URI (http://x) >> >>"}},
         {{3, same(page + " /Annots [6 0 R] >>")}, {6, replaced("<< /Type /Annot /Subtype /Link >>")}}},
        {"annotation loses A and AA", MODE_JS, "", " /Annots [6 0 R]",
         {{6, "<< /Subtype /Screen /A 9 0 R /AA << /PO 9 0 R >> /T (s) >>"}},
         {{6, replaced("<< /Subtype /Screen /T (s) >>")}}},
        {"remove_actions leaves annotations alone", MODE_ACTIONS, "", " /Annots [6 0 R]",
         {{6, "<< /Subtype /Link /A << /S /URI /URI (u) >> >>"}},
         {{3, same(page + " /Annots [6 0 R] >>")},
          {6, same("<< /Subtype /Link /A << /S /URI /URI (u) >> >>")}}},
        {"array object: page gets a direct array, the old array stays", MODE_FULL, "",
         " /Annots 9 0 R", {{9, "[5 0 R 6 0 R]"}, {5, widget}, {6, link_annot}},
         {{3, replaced(page + "  /Annots [ 6 0 R ]>>")}, {9, same("[5 0 R 6 0 R]")}}},
        {"an annotation missing from the table stays in the list", MODE_FULL, "",
         " /Annots [5 0 R 44 0 R]", {{5, widget}}, {{3, replaced(page + "  /Annots [ 44 0 R ]>>")}}},
        // Its replacement would carry a name the scan counts as JavaScript
        // into the output: the entry that names it goes, at its own level,
        // and the page stays with its text.
        {"a replaced page that still holds a script loses that entry", MODE_JS, "",
         " /AA << /O << /S /JavaScript /JS (x) >> >> /PieceInfo << /X << /S /JavaScript /JS 1 >> >>", {},
         {{3, replaced(page + " /PieceInfo << /X << >> >> >>")}}},
        {"a replaced page keeps the /JS of its private data", MODE_JS, "",
         " /AA << /O << /S /JavaScript /JS (x) >> >> /PieceInfo << /JS 1 >>", {},
         {{3, replaced(page + " /PieceInfo << /JS 1 >> >>")}}},
        {"a page whose private data names /JS is not edited", MODE_JS, "",
         " /PieceInfo << /JS 1 >>", {}, {{3, same(page + " /PieceInfo << /JS 1 >> >>")}}},
        {"a page that holds a script and was not edited loses that entry", MODE_JS, "",
         " /PieceInfo << /X << /S /JavaScript /JS 1 >> >>", {},
         {{3, replaced(page + " /PieceInfo << /X << >> >> >>")}}},
    });
}

// An object with two roles is stored by one step and emptied by another:
// the annotation a mode drops is written empty, whatever text an edit of
// its other role stored for it; one that the mode keeps is written as the
// edit left it, cut of what the mode removes.
TEST(PageEdits, AnObjectWithTwoRoles)
{
    const std::string attachment =
        "<< /Type /Annot /Subtype /FileAttachment /FS 8 0 R /Title (t) /A << /S /Launch /F (x) >> >>";
    const std::string filespec = "<< /Type /Filespec /F (a) >>";
    const std::string outline = "<< /First 5 0 R /Last 5 0 R /Count 1 >>";
    run_cases({
        {"a dropped attachment that is also an outline item goes empty", MODE_FULL,
         " /Outlines 9 0 R", " /Annots [5 0 R]", {{5, attachment}, {8, filespec}, {9, outline}},
         {{3, replaced(page + " >>")}, {5, blanked}, {8, blanked}}},
        {"a kept link that is also an outline item loses its launch", MODE_FULL, " /Outlines 9 0 R",
         " /Annots [5 0 R]",
         {{5, "<< /Type /Annot /Subtype /Link /Title (t) /A << /S /Launch /F (x) >> /Foo << /S /JavaScript /JS (x) >> >>"},
          {9, outline}},
         {{5, replaced("<< /Type /Annot /Subtype /Link /Title (t) /Foo << >> >>")}}},
    });
}

// A page listed among another page's annotations is judged as what its
// own edit stored, which is already cut of what the mode removes: listed
// after that edit, it stays in the list, since it no longer names
// JavaScript; listed before, it is judged from its input, which does, and
// leaves the list. Either way the page keeps its place in the tree, and
// the copy scans clean.
TEST(PageEdits, APageListedAsAnAnnotationIsJudgedAsItIsStored)
{
    const std::string first = "<< /Type /Page /Parent 2 0 R /AA << /O << /S /JavaScript /JS (a) >> >> "
                              "/Foo << /S /JavaScript /JS (x) >> >>";
    const std::string lists = "<< /Type /Page /Parent 2 0 R /Annots [3 0 R] >>";
    struct order_case {
        const char *what;
        const char *kids;
        bool listed;
    } cases[] = {
        {"edited first, then listed", "[3 0 R 4 0 R]", true},
        {"listed first, then edited", "[4 0 R 3 0 R]", false},
    };
    for (const order_case &c : cases)
        for (int mode : {(int)MODE_JS, (int)MODE_FULL}) {
            std::string out = run(fx::pdf({{1, catalog + " >>"},
                                           {2, std::string("<< /Type /Pages /Kids ") + c.kids + " /Count 2 >>"},
                                           {3, first},
                                           {4, lists}}),
                                  mode);
            EXPECT_EQ(body(out, 3), replaced("<< /Type /Page /Parent 2 0 R /Foo << >> >>")) << c.what;
            EXPECT_EQ(body(out, 4).find("/Annots [3 0 R]") != std::string::npos, c.listed) << c.what;
            EXPECT_EQ(fx::scan_bytes(out).find("\"javascript\":true"), std::string::npos) << c.what;
        }
}

TEST(PageEdits, RebuiltArrayUsesTheKeptAnnotationsGeneration)
{
    // Written by hand because the case needs an object of generation 1 and a page listed twice in
    // /Kids.
    std::string bytes = "%PDF-1.7\n"
                        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>\nendobj\n"
                        "3 0 obj\n<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 1 R] >>\nendobj\n"
                        "5 0 obj\n<< /Subtype /Widget >>\nendobj\n"
                        "6 1 obj\n<< /Subtype /Link >>\nendobj\n"
                        "trailer\n<< /Root 1 0 R >>\n";
    // The page stands twice in the page list: edited twice from its input,
    // the second result replacing the first.
    std::string out = run(bytes, MODE_FULL);
    // Widget 5 is dropped and the link keeps its generation: 6 0 R would not name the object whose
    // header is "6 1 obj". The single /Annots entry also shows that the second edit did not add to
    // the first.
    EXPECT_EQ(body(out, 3), replaced("<< /Type /Page /Parent 2 0 R  /Annots [ 6 1 R ]>>"));
    EXPECT_EQ(body(out, 6, 1), "<< /Subtype /Link >>\n\nendobj\n");
}

TEST(PageEdits, RebuiltArrayHoldsEveryKeptAnnotation)
{
    // 1000 annotations numbered 1000..1999; the first is a widget. The
    // rebuilt array grows as needed: all 999 kept ones stay listed.
    objlist more;
    // Numbers from 1000 up keep the annotations clear of the document's own objects 1 to 3.
    std::string annots = " /Annots [";
    for (int n = 1000; n < 2000; n++) {
        annots += " " + std::to_string(n) + " 0 R";
        more.push_back({n, n == 1000 ? widget : link_annot});
    }
    annots += "]";
    std::string out = run(fx::simple_doc("", annots, more), MODE_FORMS);
    // The expected list is one unbroken text from 1001 to 1999, so a missing, repeated or
    // reordered entry makes the search fail.
    std::string want = " /Annots [";
    for (int n = 1001; n <= 1999; n++)
        want += " " + std::to_string(n) + " 0 R";
    want += " ]>>";
    std::string p = body(out, 3);
    ASSERT_NE(p.find(want), std::string::npos);
    // The last annotation must also survive as an object, not just as an entry in the list.
    EXPECT_EQ(body(out, 1999), same(link_annot));
}

TEST(PageEdits, AnnotationsPast2048AreLookedAt)
{
    objlist more;
    std::string annots = " /Annots [";
    for (int n = 10; n < 10 + 2100; n++) {
        annots += " " + std::to_string(n) + " 0 R";
        more.push_back({n, link_annot});
    }
    annots += "]";
    // Numbering starts at 10, so index 2060 is object 2070. It lies past the first 2048 entries,
    // so a pass that stopped there would leave the widget in place.
    more[2060].second = widget; // position 2061
    std::string kept = " /Annots [";
    for (int n = 10; n < 10 + 2100; n++)
        if (n != 2070)
            kept += " " + std::to_string(n) + " 0 R";
    kept += " ]>>";
    // Both modes drop widgets. The kept text holds the other 2099 references in order, so the
    // rebuilt list must be complete as well as free of object 2070.
    for (int mode : {MODE_FORMS, MODE_FULL}) {
        std::string out = run(fx::simple_doc("", annots, more), mode);
        EXPECT_EQ(body(out, 2070), blanked);
        EXPECT_NE(body(out, 3).find(kept), std::string::npos) << mode;
    }
    // Modes that drop no widget leave the page as it is.
    std::string out = run(fx::simple_doc("", annots, more), MODE_JS | MODE_ATTACHMENTS);
    // The expected page is the input text with all 2100 references, as a copy and not a rebuilt
    // list.
    EXPECT_EQ(body(out, 3), same(page + annots + " >>"));
}

TEST(SweepEdits, PerMode)
{
    const objlist more = {
        {5, "<< /Type /Filespec /F (a) >>"},
        {6, "<< /Type /FileSpecification >>"},
        {7, fx::stream_body("/Type /EmbeddedFile", "payload")},
        {8, "<< /Kids [] /EmbeddedFiles 1 >>"},
        {9, widget},
        {10, "<< /AcroFormish 1 /X /AcroForm >>"},
        {11, "[ /Widget /JS ]"},
        {12, "<< /S /JavaScript /JS (x) >>"},
        {13, "(/JavaScript)"},
        {14, "<< /JSON 1 /JS_1 2 >>"},
        {15, "<< /T (/JavaScript) >>"},
        {16, "<< /JS (x) /PieceInfo << /JavaScript 1 >> >>"}, // runs nothing
        {17, fx::stream_body("/JS 1", "BT ET")},             // a stream's private key
    };
    auto out_for = [&](int mode) { return run(fx::simple_doc("", "", more), mode); };
    std::string a = out_for(MODE_ATTACHMENTS);
    EXPECT_EQ(body(a, 5), blanked);
    EXPECT_EQ(body(a, 6), blanked);
    EXPECT_EQ(body(a, 7), blanked);
    EXPECT_EQ(a.find("payload"), std::string::npos);
    EXPECT_EQ(body(a, 8), same(more[3].second)); // /EmbeddedFiles is not /EmbeddedFile
    EXPECT_EQ(body(a, 9), same(widget));
    EXPECT_EQ(body(a, 12), same(more[7].second));

    std::string f = out_for(MODE_FORMS);
    EXPECT_EQ(body(f, 9), blanked);
    EXPECT_EQ(body(f, 10), blanked);
    EXPECT_EQ(body(f, 11), same(more[6].second)); // no dictionary: never blanked
    EXPECT_EQ(body(f, 5), same(more[0].second));

    std::string j = out_for(MODE_JS);
    EXPECT_EQ(body(j, 12), blanked);
    EXPECT_EQ(body(j, 13), same(more[8].second));
    EXPECT_EQ(body(j, 14), same(more[9].second));
    EXPECT_EQ(body(j, 15), same(more[10].second)); // a name inside a string is none
    EXPECT_EQ(body(j, 16), same(more[11].second));
    EXPECT_EQ(body(j, 17), more[12].second + "\nendobj\n"); // a stream's copy, as it was
    EXPECT_EQ(body(j, 9), same(widget));

    std::string x = out_for(MODE_ACTIONS);
    for (const auto &m : more)
        if (m.first != 7) {
            EXPECT_EQ(body(x, m.first), m.first == 17 ? m.second + "\nendobj\n" : same(m.second)) << m.first;
        }
}

// Never blanked, the catalog loses the names the sweep would blank any
// other object for, which the scan would otherwise count; a /JS of its
// private data that runs nothing stays.
TEST(SweepEdits, CatalogIsNeverBlankedUnderRemoveJs)
{
    std::string out = run(fx::simple_doc(" /PieceInfo << /X << /S /JavaScript /JS 1 >> >>"), MODE_JS);
    EXPECT_EQ(body(out, 1), replaced(catalog + " /PieceInfo << /X << /S 1 >> >> >>"));
    out = run(fx::simple_doc(" /PieceInfo << /JS 1 >>"), MODE_JS);
    EXPECT_EQ(body(out, 1), same(catalog + " /PieceInfo << /JS 1 >> >>"));
}

// Calls the public functions rather than sanitize_run, so a function wired to the wrong mode is
// caught here.
TEST(SanitizeRun, ExportsUseTheirModes)
{
    // One input with something for each mode to act on: action 4, widget 6 and file specification
    // 7. The four flags below then differ from one export to the next.
    std::string bytes = fx::simple_doc(" /OpenAction 4 0 R /AcroForm 5 0 R", " /Annots [6 0 R]",
                                       {{4, js_action},
                                        {5, "<< /Fields [6 0 R] >>"},
                                        {6, widget},
                                        {7, "<< /Type /Filespec /F (a) >>"}});
    std::string in = fx::write_temp("in.pdf", bytes);
    // The flags say what must happen to the /OpenAction entry and to objects 4, 6 and 7. They are
    // compared for equality, so a function that removes too much fails just like one that removes
    // too little.
    struct export_case {
        int (*fn)(const char *, const char *);
        bool open_action_gone, action_blank, widget_blank, filespec_blank;
    };
    // remove_actions is the row to note: the /OpenAction entry goes, but the action object it
    // referred to is not blanked.
    const export_case cases[] = {
        {quarlen_full, true, true, true, true},
        {quarlen_remove_js, true, true, false, false},
        {quarlen_remove_attachments, false, false, false, true},
        {quarlen_remove_actions, true, false, false, false},
    };
    for (const auto &c : cases) {
        std::string out_path = fx::temp_path("out.pdf");
        ASSERT_EQ(c.fn(in.c_str(), out_path.c_str()), 1);
        std::string out = fx::read_file(out_path);
        EXPECT_EQ(body(out, 1).find("/OpenAction") == std::string::npos, c.open_action_gone);
        EXPECT_EQ(body(out, 4) == blanked, c.action_blank);
        EXPECT_EQ(body(out, 6) == blanked, c.widget_blank);
        EXPECT_EQ(body(out, 7) == blanked, c.filespec_blank);
    }
}

// Ties the sanitizer to the scan: whatever the scan counts in this document, a full run must take
// out, through direct entries, references and name trees alike.
TEST(SanitizeRun, FullRunLeavesNothingForTheScan)
{
    std::string bytes = fx::simple_doc(
        " /OpenAction 4 0 R /AA << /WC 4 0 R >> /AcroForm 5 0 R /Names 8 0 R", " /AA << /O 4 0 R >> /Annots [6 0 R 9 0 R]",
        {{4, js_action},
         {5, "<< /Fields [6 0 R] >>"},
         {6, widget},
         {8, "<< /JavaScript 10 0 R /EmbeddedFiles 11 0 R >>"},
         {9, "<< /Type /Annot /Subtype /FileAttachment /FS 12 0 R >>"},
         {10, "<< /Names [(a) 4 0 R] >>"},
         {11, "<< /Names [(f) 12 0 R] >>"},
         {12, "<< /Type /Filespec /F (f) /EF << /F 13 0 R >> >>"},
         {13, fx::stream_body("/Type /EmbeddedFile", "data")}});
    // Makes sure the input is not clean to begin with; otherwise the check after the run would
    // prove nothing.
    EXPECT_NE(fx::scan_bytes(bytes), "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}");
    std::string out = run(bytes, MODE_FULL);
    EXPECT_EQ(fx::scan_bytes(out),
              "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}");
}

// The sweep as plainly stated: copy every object's dictionary text, cut it
// into tokens one by one and compare each name token, decoded, with each
// name (fx::reader_names). An object that names one is emptied, unless a reader needs it whole
// (the catalog, the page tree, a stream that is no embedded file): that one
// is stored, to lose the entries that name it. The sweep itself skips the
// copy for objects whose bytes name nothing wanted; the two must decide
// the same.
namespace {
void plain_sweep(const doc *d, int mode, unsigned char *blank, std::vector<bool> *stored)
{
    auto goes_for = [&](const char *t) {
        auto named = [&](const char *k) { return fx::reader_names(t, k); };
        bool goes = false;
        if ((mode & MODE_ATTACHMENTS) &&
            (named("Filespec") || named("FileSpecification") || named("EmbeddedFile") || named("EF")))
            goes = true;
        if ((mode & MODE_FORMS) && (named("Widget") || named("AcroForm")))
            goes = true;
        if ((mode & MODE_JS) && fx::reader_runs_js(t))
            goes = true;
        return goes;
    };
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        char *t = get_obj_dict_text(d, e);
        if (!t) {
            // An array object: stored to lose the entries its dictionaries
            // name, never emptied; a bare name in it is no dictionary.
            const span a = obj_array(d, e);
            const int64_t close = a.p ? skip_pdf_value(a, 0) : -1;
            bool goes = false;
            for (int64_t p = 1; p < close && !goes;) {
                const token tk = token_next(a, p);
                if (tk.kind == tok_end)
                    break;
                p = tk.to;
                if (tk.kind != tok_dict_open)
                    continue;
                const int64_t end = skip_pdf_value(a, tk.from);
                if (end < 0 || end > close)
                    break;
                char *inner = dict_text_copy({a.p + tk.from, end - tk.from});
                goes = inner && goes_for(inner);
                mem_free(inner);
                p = end;
            }
            if (goes && !(*stored)[(size_t)e->num])
                (*stored)[(size_t)e->num] = true;
            continue;
        }
        if (goes_for(t)) {
            bool whole = e->num == d->root || e->num == 2 || (e->has_stream && !fx::reader_names(t, "EmbeddedFile"));
            if (whole && e->has_stream)
                blank[e->num] = BLANK_KEEP_DATA;
            if (whole)
                (*stored)[(size_t)e->num] = true;
            else
                blank[e->num] = BLANK_EMPTY;
        }
        mem_free(t);
    }
}
} // namespace

TEST(SweepEdits, MatchesThePlainSweep)
{
    const char *pieces[] = {"/JS", "/JavaScript", "/Widget", "/AcroForm", "/Filespec",
                            "/EmbeddedFile", "/EmbeddedFiles", "/JSON", "/J", "S", " ", "(",
                            ")", "\\", "%", "<<", ">>", "/X", "1",
                            "/FileSpecification", "#", "/S", "/S /JavaScript"};
    const std::string nul(1, '\0');
    uint32_t seed = 7;
    auto next = [&]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 300; round++) {
        objlist objs = {{1, "<< /Type /Catalog /Pages 2 0 R /JS 1 >>"},
                        {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
        for (int n = 3; n < 40; n++) {
            std::string inner;
            int parts = (int)(next() % 8);
            for (int p = 0; p < parts; p++) {
                const uint32_t count = sizeof pieces / sizeof *pieces;
                uint32_t k = next() % (count + 1);
                inner += k == count ? nul : std::string(pieces[k]);
            }
            uint32_t kind = next() % 4;
            if (kind == 0)
                objs.push_back({n, "<<" + inner + ">>"});
            else if (kind == 1)
                objs.push_back({n, fx::stream_body(inner, "/JS /Widget data")});
            else if (kind == 2)
                objs.push_back({n, "[" + inner + "]"});
            else
                objs.push_back({n, "<< /A << " + inner + " >> >>"});
        }
        doc d;
        ASSERT_EQ(fx::load_bytes(fx::pdf(objs), &d), 0);
        for (int mode : {1, 2, 4, 8, 15}) {
            std::vector<unsigned char> want((size_t)d.max_num + 1, 0), got(want);
            std::vector<bool> want_stored((size_t)d.max_num + 1, false), got_stored(want_stored);
            decisions dec(d.max_num);
            plain_sweep(&d, mode, want.data(), &want_stored);
            unsigned char *whole = whole_marks(&d);
            sweep_objects(&d, mode, &dec, whole);
            mem_free(whole);
            for (int64_t n = 0; n <= d.max_num; n++) {
                got_stored[(size_t)n] = dec.text_of(n) != nullptr;
                got[(size_t)n] = dec.mark_of(n);
            }
            ASSERT_EQ(got, want) << "round " << round << " mode " << mode;
            ASSERT_EQ(got_stored, want_stored) << "round " << round << " mode " << mode;
        }
        doc_free(&d);
    }
}
