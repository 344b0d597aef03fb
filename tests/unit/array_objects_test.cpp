// Objects whose value is an array, not a dictionary: a list of annotations,
// fields or names written as an object of its own. The dictionaries among
// its elements are what a reader meets there, and a JavaScript action or
// a file specification inline in such a list is one whichever key leads
// to it. The scan reports it; after each mode the written file, read by
// pikepdf, holds none of what the mode removes, and the array keeps its
// place with its other elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "quarlen.h"
#include "readers.h"

namespace {

const std::string cat = "<< /Type /Catalog /Pages 2 0 R";
const std::string tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
const std::string js_link = "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /JavaScript /JS (app.alert\\(1\\)) >> >>";
const std::string screen_pv =
    "<< /Type /Annot /Subtype /Screen /Rect [0 0 9 9] /AA << /PV << /Type /Action /S /JavaScript /JS (x) >> >> >>";
const std::string note = "<< /Subtype /Text /Rect [0 0 9 9] /Contents (keep me) >>";
const std::string filespec = "<< /Type /Filespec /F (a.txt) /EF << /F 7 0 R >> >>";
const std::string payload = fx::stream_body("/Type /EmbeddedFile", "secret payload");

struct array_case {
    const char *name;
    std::string file;
    const char *report; // the scan's counts
    // A kind the walker reports that no mode takes from this file: an
    // annotation's page triggers are automatic where a page lists the
    // annotation, and a list behind a field's private key is none of a
    // page's, so the actions mode leaves its /AA (the js mode still takes
    // the script out of it).
    const char *unjudged = "";
};

std::vector<array_case> cases()
{
    const char *js_only = "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":0,\"forms\":true}";
    return {
        // The shape a mutated file showed: a field names a list of its own
        // by a private /Annots, the list holds inline annotations.
        {"a field's private /Annots list",
         fx::pdf({{1, cat + " /AcroForm << /Fields [5 0 R] >> >>"}, {2, tree}, {3, page},
                  {5, "<< /T (f) /Annots 6 0 R >>"}, {6, "[" + screen_pv + " " + note + "]"}}),
         js_only, "actions"},
        {"an array behind a private key of a field",
         fx::pdf({{1, cat + " /AcroForm << /Fields [5 0 R] >> >>"}, {2, tree}, {3, page},
                  {5, "<< /T (f) /X 6 0 R >>"}, {6, "[1 " + js_link + " " + note + "]"}}),
         js_only},
        {"a nested array behind the catalog",
         fx::pdf({{1, cat + " /PieceInfo 6 0 R >>"}, {2, tree}, {3, page}, {6, "[[" + js_link + "] " + note + "]"}}),
         "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}"},
        // A page's /Annots that is an array object, read as a reader reads
        // it: a comment before its "[" and an escaped action type.
        {"a commented array with an escaped /S as a page's list",
         fx::pdf({{1, cat + " >>"}, {2, tree},
                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 6 0 R >>"},
                  {6, "% the list\n[ % first\n<< /Subtype /Link /Rect [0 0 9 9] /A << /S /Java#53cript /JS (x) >> >> " +
                          note + "]"}}),
         "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}"},
        {"a file specification in a list behind the catalog",
         fx::pdf({{1, cat + " /PieceInfo 6 0 R >>"}, {2, tree}, {3, page}, {6, "[(a) " + filespec + "]"}, {7, payload}}),
         "{\"javascript\":false,\"embedded_files\":1,\"auto_actions\":0,\"forms\":false}"},
    };
}

} // namespace

TEST(ArrayObjects, ReportedAndRemovedAsAReaderSeesThem)
{
    NEED_READERS("pikepdf");
    int n = 0;
    for (const array_case &c : cases()) {
        const std::string in = fx::write_temp("array" + std::to_string(n++) + ".pdf", c.file);
        const std::vector<std::string> before = fx::walk(in);
        ASSERT_FALSE(before.empty()) << c.name;
        ASSERT_NE(before[0].rfind("error:", 0), 0u) << c.name << "\n" << before[0];
        const char *report = quarlen_scan(in.c_str());
        ASSERT_NE(report, nullptr) << c.name << ": " << quarlen_last_error();
        EXPECT_EQ(std::string(report), c.report) << c.name;
        for (const fx::mode_run &m : fx::modes()) {
            const std::string out = fx::temp_path(std::string("array_out_") + m.name + ".pdf");
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << c.name << " " << m.name << ": " << quarlen_last_error();
            const std::vector<std::string> after = fx::walk(out);
            for (const std::string &kind : m.kinds) {
                if (kind == c.unjudged)
                    continue;
                EXPECT_FALSE(fx::holds_kind(after, kind))
                    << c.name << ", mode " << m.name << ": the output still holds " << kind << ":\n"
                    << fx::joined(after);
            }
            const std::string written = fx::read_file(out);
            // The list stays, with the elements no mode removes.
            if (c.file.find("keep me") != std::string::npos) {
                EXPECT_NE(written.find("(keep me)"), std::string::npos) << c.name << ", mode " << m.name;
            }
            if (std::string(m.name) != "js" && std::string(m.name) != "actions") {
                EXPECT_EQ(written.find("secret payload"), std::string::npos) << c.name << ", mode " << m.name;
            }
        }
    }
}

// A bare name among an array's elements is no dictionary of the kind: the
// array is written as it stands.
TEST(ArrayObjects, BareNamesInAListStay)
{
    const std::string list = "[ /Widget /JS /JavaScript /Filespec (/S /JavaScript) ]";
    const std::string in =
        fx::write_temp("array_bare.pdf", fx::pdf({{1, cat + " /PieceInfo 6 0 R >>"}, {2, tree}, {3, page}, {6, list}}));
    const char *report = quarlen_scan(in.c_str());
    ASSERT_NE(report, nullptr) << quarlen_last_error();
    EXPECT_EQ(std::string(report), "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}");
    const std::string out = fx::temp_path("array_bare_out.pdf");
    ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1) << quarlen_last_error();
    EXPECT_NE(fx::read_file(out).find(list), std::string::npos);
}
