// Annotations written inline in a page's /Annots array, as readers show
// them: the scan checks each one, the list goes on past the "]" of an
// inline annotation's /Rect, and the sanitize edits them where they stand.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixture.h"
#include "quarlen.h"
#include "readers.h"

namespace {

struct report {
    bool js;
    long files;
    long actions;
    bool forms;
};

report scan_of(const std::string &path)
{
    const char *r = quarlen_scan(path.c_str());
    EXPECT_NE(r, nullptr) << quarlen_last_error();
    report out = {};
    if (!r)
        return out;
    out.js = strstr(r, "\"javascript\":true") != nullptr;
    out.forms = strstr(r, "\"forms\":true") != nullptr;
    const char *f = strstr(r, "\"embedded_files\":");
    const char *a = strstr(r, "\"auto_actions\":");
    out.files = f ? strtol(f + 17, nullptr, 10) : -1;
    out.actions = a ? strtol(a + 15, nullptr, 10) : -1;
    return out;
}

const std::string js = "<< /S /JavaScript /JS (app.alert(1)) >>";
const std::string square = "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>";

} // namespace

// What the scan finds in inline annotations, and in the references that
// follow one: each case is a page's /Annots and the objects it names.
TEST(InlineAnnots, TheScanChecksEachAndReadsPastThem)
{
    struct scan_case {
        const char *name;
        std::string annots;
        std::vector<std::pair<int64_t, std::string>> objs;
        report want;
    };
    const std::string attach = "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 1 1] /FS 6 0 R >>";
    const std::string filespec = "<< /Type /Filespec /F (a.exe) >>";
    const scan_case cases[] = {
        {"an inline widget", "[<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] >>]", {}, {false, 0, 0, true}},
        {"an inline annotation with a JavaScript /AA",
         "[<< /Type /Annot /Subtype /Screen /Rect [0 0 9 9] /AA << /PV " + js + " >> >>]", {},
         {true, 0, 1, false}}, // its /PV fires as the page shows it
        {"an inline file attachment", "[" + attach + "]", {{6, filespec}}, {false, 1, 0, false}},
        // The /Rect's "]" does not end the list: the attachment after it
        // is a reader's too, and counts beside the inline one.
        {"a reference after an inline annotation",
         "[" + attach + " << /Type /Annot /Subtype /Screen /Rect [161 277 477 409] >> 8 0 R]",
         {{8, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 1 1] /FS 7 0 R >>"}, {6, filespec}, {7, filespec}},
         {false, 2, 0, false}},
        {"a list of references only", "[5 0 R 8 0 R]", {{5, square}, {8, attach}, {6, filespec}}, {false, 1, 0, false}},
    };
    for (const scan_case &c : cases) {
        const std::string in = fx::write_temp("inline_scan.pdf", fx::simple_doc("", " /Annots " + c.annots, c.objs));
        report got = scan_of(in);
        EXPECT_EQ(got.js, c.want.js) << c.name;
        EXPECT_EQ(got.files, c.want.files) << c.name;
        EXPECT_EQ(got.actions, c.want.actions) << c.name;
        EXPECT_EQ(got.forms, c.want.forms) << c.name;
    }
}

// After full, the inline annotations keep their place and lose every
// action; a widget and a file attachment go, a note whose text mentions JS
// stays (a string is no JavaScript), and a reference after them stays in
// the list. Judged by the scan and by
// pikepdf, which sees the inline annotations as a viewer does.
TEST(InlineAnnots, FullEditsThemWhereTheyStand)
{
    const std::string annots =
        "[<< /Type /Annot /Subtype /Screen /Rect [1 2 3 4] /AA << /PV " + js +
        " /PO << /S /Launch /F (calc.exe) >> >> >> << /Type /Annot /Subtype /Widget /Rect [0 0 9 9] >> "
        "<< /Type /Annot /Subtype /Text /Rect [5 5 6 6] /Contents (about JS) >> "
        "<< /Type /Annot /Subtype /Link /Rect [7 7 8 8] /A << /S /URI /URI (http://x/) >> >> 5 0 R]";
    const std::string in = fx::write_temp("inline_full.pdf", fx::simple_doc("", " /Annots 9 0 R", {{5, square}, {9, annots}}));
    std::string out = fx::temp_path("inline_full_out.pdf");
    ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1) << quarlen_last_error();
    report got = scan_of(out);
    EXPECT_FALSE(got.js);
    EXPECT_FALSE(got.forms);
    // The page's own object: the array object it named stays behind,
    // unreferenced, as action objects do.
    const std::string file = fx::read_file(out);
    const size_t at = file.find("\n3 0 obj\n");
    ASSERT_NE(at, std::string::npos);
    const std::string bytes = file.substr(at, file.find("endobj", at) - at);
    for (const char *gone : {"/JavaScript", "/Launch", "/Widget", "/URI"})
        EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
    for (const char *kept : {"/Subtype /Screen /Rect [1 2 3 4]", "/Subtype /Link /Rect [7 7 8 8]", "5 0 R",
                             "/Contents (about JS)"})
        EXPECT_NE(bytes.find(kept), std::string::npos) << kept;

    NEED_READERS("pikepdf");
    const std::vector<std::string> lines = fx::walk(out);
    for (const char *kind : {"js", "launch", "forms", "click", "actions"})
        EXPECT_FALSE(fx::holds_kind(lines, kind)) << kind << "\n" << fx::joined(lines);
}

// What a reader decodes in an inline annotation, in a page's list and in
// an array object that the page names: an escaped subtype or key, a
// comment among the elements, a repeated /A. After full pikepdf finds no
// form, launch, click action or automatic action.
TEST(InlineAnnots, TricksAReaderDecodesAreEditedToo)
{
    NEED_READERS("pikepdf");
    const std::string launch = "<< /S /Launch /F (calc.exe) >>";
    struct trick {
        const char *name;
        std::string annots; // the page's /Annots value
        std::string array;  // object 9, when the value names it
    };
    const trick cases[] = {
        {"an escaped widget subtype in an array object", "9 0 R",
         "[<< /Type /Annot /Subtype /W#69dget /Rect [0 0 1 1] >>]"},
        {"an escaped widget subtype inline", "[<< /Type /Annot /Subtype /W#69dget /Rect [0 0 1 1] >>]", ""},
        {"an escaped /AA key", "9 0 R", "[<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /#41A << /O " + launch + " >> >>]"},
        {"a comment before the annotation", "9 0 R", "[%c\n<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A " + launch + " >>]"},
        {"a repeated /A", "[<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A " + launch + " /A << /S /URI >> >>]", ""},
    };
    for (const trick &c : cases) {
        std::vector<std::pair<int64_t, std::string>> more;
        if (!c.array.empty())
            more.push_back({9, c.array});
        const std::string in = fx::write_temp("inline_trick.pdf", fx::simple_doc("", " /Annots " + c.annots, more));
        const std::string out = fx::temp_path("inline_trick_out.pdf");
        ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1) << c.name << ": " << quarlen_last_error();
        const std::vector<std::string> lines = fx::walk(out);
        for (const char *kind : {"forms", "launch", "click", "actions"})
            EXPECT_FALSE(fx::holds_kind(lines, kind)) << c.name << ": " << kind << "\n" << fx::joined(lines);
    }
}
