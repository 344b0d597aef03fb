// No sanitize loses what a reader shows for what it does not remove: the
// catalog, the page tree, a page, its content stream and an annotation's
// appearance are never emptied because their text names a removed kind;
// the entries that name it go instead, at their own level. Each document
// here once lost its pages, its text or a caption; every mode runs on it,
// and independent readers (pdfinfo, pdftotext, pikepdf) judge the copy.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "postcondition.h"
#include "quarlen.h"
#include "readers.h"

namespace {

const std::string dir = std::string(QUARLEN_TEST_DATA) + "/over-deletion/";

struct fixture_case {
    const char *file;
    // The modes that remove something the page draws (a widget's caption
    // under full): there the text may change, never the page count.
    std::set<std::string> text_may_change;
};

const std::vector<fixture_case> &cases()
{
    static const std::vector<fixture_case> table = {
        {"ef_in_catalog.pdf", {}},
        {"ef_in_pages_node.pdf", {}},
        {"ef_in_page.pdf", {}},
        {"catalog_edited_still_names_embeddedfile.pdf", {}},
        {"catalog_edited_still_names_widget.pdf", {}},
        {"page_edited_still_names_js.pdf", {}},
        {"js_widget_field_name_holds_JS.pdf", {"full"}},
        {"js_widget_nested_A_first.pdf", {"full"}},
        {"js_link_nested_A_first_uri_kept.pdf", {}},
        {"js_text_note_contents_JSON.pdf", {}},
        {"regr_repeated_embeddedfiles.pdf", {}},
    };
    return table;
}

std::string pages_line(const std::vector<std::string> &lines)
{
    std::vector<std::string> p = fx::starting(lines, "pages:");
    return p.empty() ? "" : p[0];
}

// The scan reports none of the mode's kinds, and the copy has every page
// and the text of the input.
TEST(OverDeletion, EveryModeKeepsPagesAndText)
{
    for (const fixture_case &c : cases()) {
        const std::string in = dir + c.file;
        for (const fx::mode_run &m : fx::modes()) {
            const std::string out = fx::temp_path(std::string("od_") + m.name + "_" + c.file);
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << c.file << " " << m.name << ": " << quarlen_last_error();
            quarlen::scan_counts got;
            ASSERT_TRUE(post::scan_path(out.c_str(), &got)) << c.file << " " << m.name;
            int mode = m.fn == quarlen_full ? quarlen::MODE_FULL
                       : m.fn == quarlen_remove_js ? quarlen::MODE_JS
                       : m.fn == quarlen_remove_attachments ? quarlen::MODE_ATTACHMENTS
                                                            : quarlen::MODE_ACTIONS;
            EXPECT_EQ(post::leftovers(mode, got), "") << c.file << " " << m.name;
        }
    }
}

TEST(OverDeletion, ReadersSeeEveryPageAndNothingTheModeRemoves)
{
    NEED_READERS("pikepdf", "pdftotext");
    for (const fixture_case &c : cases()) {
        const std::string in = dir + c.file;
        const std::vector<std::string> before = fx::walk(in);
        const std::string text = fx::page_text(in);
        for (const fx::mode_run &m : fx::modes()) {
            const std::string out = fx::temp_path(std::string("odr_") + m.name + "_" + c.file);
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << c.file << " " << m.name << ": " << quarlen_last_error();
            const std::vector<std::string> after = fx::walk(out);
            EXPECT_EQ(pages_line(after), pages_line(before)) << c.file << " " << m.name << fx::joined(after);
            if (!c.text_may_change.count(m.name)) {
                EXPECT_EQ(fx::page_text(out), text) << c.file << " " << m.name;
            }
            for (const std::string &kind : m.kinds)
                EXPECT_FALSE(fx::holds_kind(after, kind)) << c.file << " " << m.name << " " << kind << fx::joined(after);
        }
    }
}

// What js keeps of an annotation it edits: its place, its appearance and
// caption entries, with its own actions gone; an /A nested in another
// entry (an icon's fit) is no action of it and stays as it was.
TEST(OverDeletion, JsCutsTheAnnotationsOwnActionsOnly)
{
    struct want {
        const char *file;
        std::vector<std::string> kept, gone;
    } wants[] = {
        {"js_widget_nested_A_first.pdf", {"/MK << /IF << /S/A/FB true >> >>", "/Subtype /Widget", "/Rect [0 0 10 10]"},
         {"/JavaScript", "/JS"}},
        {"js_link_nested_A_first_uri_kept.pdf", {"/MK << /IF << /S/A/FB true /A [0.0 0.0] >> >>", "/Subtype /Link"},
         {"/URI"}},
        {"js_widget_field_name_holds_JS.pdf", {"/T(cpyGtPthJS)", "/CA(getPath)", "/Subtype/Widget"}, {"/JavaScript"}},
        {"js_text_note_contents_JSON.pdf", {"/Contents (See the JSON file)", "/Subtype /Text"}, {}},
    };
    for (const want &w : wants) {
        const std::string out = fx::temp_path(std::string("odjs_") + w.file);
        ASSERT_EQ(quarlen_remove_js((dir + w.file).c_str(), out.c_str()), 1) << quarlen_last_error();
        const std::string bytes = fx::read_file(out);
        const size_t at = bytes.find("\n4 0 obj\n");
        ASSERT_NE(at, std::string::npos) << w.file;
        const std::string annot = bytes.substr(at, bytes.find("endobj", at) - at);
        for (const std::string &k : w.kept)
            EXPECT_NE(annot.find(k), std::string::npos) << w.file << " keeps " << k << "\n" << annot;
        for (const std::string &g : w.gone)
            EXPECT_EQ(annot.find(g), std::string::npos) << w.file << " loses " << g << "\n" << annot;
    }
}

// A repeated key is read as readers read it: the last of a dictionary's
// own entries.
TEST(OverDeletion, ARepeatedKeyCountsByItsLastOccurrence)
{
    const std::string in = dir + "regr_repeated_embeddedfiles.pdf";
    const char *report = quarlen_scan(in.c_str());
    ASSERT_NE(report, nullptr) << quarlen_last_error();
    EXPECT_STREQ(report, "{\"javascript\":false,\"embedded_files\":2,\"auto_actions\":0,\"forms\":false}");

    // The same for /AF, whose last entry a reader takes: a string there
    // names no file, an array after a string does.
    struct af_case {
        const char *catalog;
        int files;
    } afs[] = {
        {" /AF [5 0 R] /AF (none)", 0},
        {" /AF (none) /AF [5 0 R]", 1},
        {" /AF [5 0 R] /AF [5 0 R 6 0 R]", 2},
        // Tricks a reader decodes: an escaped key is the key, a comment
        // holds none, a nested /AF is not the catalog's.
        {" /AF [5 0 R] /A#46 (none)", 0},
        {" /AF (none) % /AF [5 0 R]\n", 0},
        {" /AF [5 0 R 6 0 R] /PieceInfo << /AF (none) >>", 2},
    };
    for (const af_case &c : afs) {
        const std::string doc = fx::simple_doc(c.catalog, "", {{5, "<< /F (a) >>"}, {6, "<< /F (b) >>"}});
        const std::string got = fx::scan_bytes(doc);
        EXPECT_NE(got.find("\"embedded_files\":" + std::to_string(c.files)), std::string::npos) << c.catalog << " " << got;
        // Whichever a reader takes, attachments leaves none that names a
        // file (an /AF string, or a comment that spells one, may stay).
        const std::string in2 = fx::write_temp("od_af.pdf", doc), out = fx::temp_path("od_af_out.pdf");
        ASSERT_EQ(quarlen_remove_attachments(in2.c_str(), out.c_str()), 1) << quarlen_last_error();
        quarlen::scan_counts left;
        ASSERT_TRUE(post::scan_path(out.c_str(), &left));
        EXPECT_EQ(left.embedded_files, 0) << c.catalog;
    }
}

// Streams keep their data when their dictionary names a removed kind: a
// content stream whose private data holds a script action draws the same
// text after js, and an image or form with an /EF entry after attachments.
// A private /JS that runs nothing is no script and stays.
TEST(OverDeletion, StreamsKeepTheirDataWithTheEntryCut)
{
    const std::string content = "BT /F1 12 Tf 72 700 Td (Kept text) Tj ET";
    struct stream_case {
        const char *name;
        int (*fn)(const char *, const char *);
        std::string dict, gone, kept;
    } cases[] = {
        {"js: a script in private data", quarlen_remove_js, "/PieceInfo << /X << /S /JavaScript /JS 1 >> >>", "/JS", ""},
        {"js: a private /JS", quarlen_remove_js, "/PieceInfo << /JS 1 >>", "", "/PieceInfo << /JS 1 >>"},
        {"attachments: an /EF", quarlen_remove_attachments, "/EF << /F 9 0 R >>", "/EF", ""},
        {"full: a private /Widget", quarlen_full, "/X /Widget", "/Widget", ""},
    };
    for (const stream_case &c : cases) {
        const std::string doc = fx::simple_doc(
            "", " /Contents 4 0 R /Resources << /Font << /F1 7 0 R >> >>",
            {{4, fx::stream_body(c.dict, content)}, {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
             {9, fx::stream_body("", "x")}});
        const std::string in = fx::write_temp("od_stream.pdf", doc), out = fx::temp_path("od_stream_out.pdf");
        ASSERT_EQ(c.fn(in.c_str(), out.c_str()), 1) << c.name << ": " << quarlen_last_error();
        const std::string bytes = fx::read_file(out);
        const size_t at = bytes.find("\n4 0 obj\n");
        ASSERT_NE(at, std::string::npos) << c.name;
        const std::string obj = bytes.substr(at, bytes.find("endobj", at) - at);
        EXPECT_NE(obj.find(content), std::string::npos) << c.name << "\n" << obj;
        EXPECT_NE(obj.find("/Length " + std::to_string(content.size())), std::string::npos) << c.name << "\n" << obj;
        if (!c.gone.empty()) {
            EXPECT_EQ(obj.find(c.gone), std::string::npos) << c.name << "\n" << obj;
        }
        if (!c.kept.empty()) {
            EXPECT_NE(obj.find(c.kept), std::string::npos) << c.name << "\n" << obj;
        }
        if (fx::readers_missing({"pdftotext"}).empty()) {
            EXPECT_NE(fx::page_text(out).find("Kept text"), std::string::npos) << c.name;
        }
    }
}

} // namespace
