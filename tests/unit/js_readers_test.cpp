// JavaScript is what a reader runs: an action of the JavaScript type, a
// rendition action's script, the document's /JavaScript name tree. Each file
// here is read by an independent reader (pikepdf walking everything the
// trailer reaches): where it finds a script the scan reports one and every
// mode that removes scripts leaves none; where a /JS or /JavaScript name is
// only private data it finds none, the scan reports none and no mode
// changes what the reader sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "quarlen.h"
#include "readers.h"

namespace {

const char *const no_js = "\"javascript\":false";
const char *const js = "\"javascript\":true";

struct js_case {
    const char *name;
    std::string file;
};

const std::string script = "<< /S /JavaScript /JS (app.alert(1)) >>";

std::vector<js_case> reported()
{
    return {
        {"an open action by reference", fx::simple_doc(" /OpenAction 5 0 R", "", {{5, script}})},
        {"the document's /AA", fx::simple_doc(" /AA << /WC 5 0 R >>", "", {{5, script}})},
        {"a page's /AA, inline", fx::simple_doc("", " /AA << /O " + script + " >>")},
        {"a link's /A", fx::simple_doc("", " /Annots [5 0 R]",
                                       {{5, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A 6 0 R >>"},
                                        {6, script}})},
        {"a widget's keystroke", fx::simple_doc("", " /Annots [5 0 R]",
                                                {{5, "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /FT /Tx "
                                                     "/T (f) /AA << /K " + script + " >> >>"}})},
        {"a /Next chain, inline after a go-to",
         fx::simple_doc(" /OpenAction << /S /GoTo /D [3 0 R /Fit] /Next [<< /S /Named /N /NextPage >> " + script +
                        "] >>")},
        {"a /Next chain by reference",
         fx::simple_doc(" /OpenAction 5 0 R", "",
                        {{5, "<< /S /GoTo /D [3 0 R /Fit] /Next 6 0 R >>"},
                         {6, "<< /S /Named /N /NextPage /Next 7 0 R >>"},
                         {7, script}})},
        {"the name tree", fx::simple_doc(" /Names 5 0 R", "",
                                         {{5, "<< /JavaScript 6 0 R >>"}, {6, "<< /Names [(a) 7 0 R] >>"},
                                          {7, script}})},
        {"a rendition action's /JS",
         fx::simple_doc(" /OpenAction << /S /Rendition /OP 0 /JS (app.alert(1)) >>")},
        {"an escaped type", fx::simple_doc(" /OpenAction << /S /Java#53cript /JS (app.alert(1)) >>")},
        {"the script in a stream",
         fx::simple_doc(" /OpenAction << /S /JavaScript /JS 5 0 R >>", "",
                        {{5, fx::stream_body("", "app.alert(1)")}})},
        {"an action nested in private data",
         fx::simple_doc("", " /PieceInfo << /X << /S /JavaScript /JS (app.alert(1)) >> >>")},
    };
}

std::vector<js_case> private_data()
{
    const std::string content = "BT /F1 12 Tf 72 700 Td (Kept text) Tj ET";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string drawn = " /Contents 4 0 R /Resources << /Font << /F1 7 0 R >> >>";
    return {
        {"a page's private data", fx::simple_doc("", drawn + " /PieceInfo << /X << /JS 1 /JavaScript 2 >> >>",
                                                 {{4, fx::stream_body("", content)}, {7, font}})},
        {"a content stream's private key",
         fx::simple_doc("", drawn, {{4, fx::stream_body("/JS 1 /JavaScript (x)", content)}, {7, font}})},
        {"the catalog's private data", fx::simple_doc(" /PieceInfo << /JS (x) >>")},
        {"an annotation's private data",
         fx::simple_doc("", " /Annots [5 0 R]",
                        {{5, "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /PieceInfo << /JS 1 >> >>"}})},
        {"a /JavaScript tree nested in another tree's value",
         fx::simple_doc(" /Names << /Dests << /JavaScript 5 0 R >> >>", "", {{5, "<< /Names [] >>"}})},
        {"a URI action with a stray /JS",
         fx::simple_doc("", " /AA << /O << /S /URI /URI (https://example.org/JavaScript) /JS (x) >> >>")},
        {"a typeless dictionary no one refers to", fx::simple_doc("", "", {{9, "<< /JS (app.alert(1)) >>"}})},
        {"a /JavaScript type that is no action's", fx::simple_doc("", "", {{9, "<< /Type /JavaScript /N 1 >>"}})},
    };
}

std::string report_of(const std::string &path)
{
    const char *r = quarlen_scan(path.c_str());
    return r ? r : std::string("error: ") + quarlen_last_error();
}

} // namespace

// A script a reader finds is reported, and js and full leave none. Every
// file is written first, then read in one run of the reader.
TEST(JsReaders, ScriptsAReaderFindsAreReportedAndRemoved)
{
    NEED_READERS("pikepdf");
    const std::vector<js_case> cases = reported();
    std::vector<std::string> paths;
    for (size_t i = 0; i < cases.size(); i++) {
        const std::string in = fx::write_temp("jsr" + std::to_string(i) + ".pdf", cases[i].file);
        paths.push_back(in);
        EXPECT_NE(report_of(in).find(js), std::string::npos) << cases[i].name << " " << report_of(in);
        for (const fx::mode_run &m : fx::modes()) {
            const std::string out = fx::temp_path("jsr" + std::to_string(i) + "_" + m.name + ".pdf");
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << cases[i].name << " " << m.name << ": "
                                                        << quarlen_last_error();
            paths.push_back(out);
            if (m.fn == quarlen_remove_js || m.fn == quarlen_full) {
                EXPECT_NE(report_of(out).find(no_js), std::string::npos) << cases[i].name << " " << m.name;
            }
        }
    }
    auto walked = fx::walk_all(paths);
    for (size_t i = 0, p = 0; i < cases.size(); i++) {
        const std::vector<std::string> &before = walked[paths[p++]];
        EXPECT_TRUE(fx::holds_kind(before, "js")) << cases[i].name << fx::joined(before);
        for (const fx::mode_run &m : fx::modes()) {
            const std::vector<std::string> &after = walked[paths[p++]];
            for (const std::string &kind : m.kinds)
                EXPECT_FALSE(fx::holds_kind(after, kind)) << cases[i].name << " " << m.name << fx::joined(after);
        }
    }
}

// A /JS or /JavaScript name that runs nothing: the reader finds no script,
// the scan reports none, and js, whose whole work would be scripts, leaves
// all that the reader sees and the page's text as they were.
TEST(JsReaders, PrivateNamesAreNoScript)
{
    NEED_READERS("pikepdf", "pdftotext");
    const std::vector<js_case> cases = private_data();
    std::vector<std::string> paths;
    for (size_t i = 0; i < cases.size(); i++) {
        const std::string in = fx::write_temp("jsp" + std::to_string(i) + ".pdf", cases[i].file);
        const std::string out = fx::temp_path("jsp" + std::to_string(i) + "_js.pdf");
        EXPECT_NE(report_of(in).find(no_js), std::string::npos) << cases[i].name << " " << report_of(in);
        ASSERT_EQ(quarlen_remove_js(in.c_str(), out.c_str()), 1) << cases[i].name << ": " << quarlen_last_error();
        EXPECT_EQ(fx::page_text(out), fx::page_text(in)) << cases[i].name;
        // The private names themselves are kept, where the reader does not
        // look: what was there is there.
        const std::string bytes = fx::read_file(out);
        EXPECT_TRUE(bytes.find("/JS") != std::string::npos || bytes.find("/JavaScript") != std::string::npos)
            << cases[i].name;
        paths.push_back(in);
        paths.push_back(out);
    }
    auto walked = fx::walk_all(paths);
    for (size_t i = 0; i < cases.size(); i++) {
        const std::vector<std::string> &before = walked[paths[2 * i]];
        ASSERT_FALSE(before.empty()) << cases[i].name;
        ASSERT_NE(before[0].rfind("error:", 0), 0u) << cases[i].name << "\n" << before[0];
        EXPECT_FALSE(fx::holds_kind(before, "js")) << cases[i].name << fx::joined(before);
        EXPECT_EQ(walked[paths[2 * i + 1]], before) << cases[i].name;
    }
}
