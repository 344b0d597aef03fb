// Actions a click runs, wherever a reader can follow one: an outline
// item's /A, the /Next chain of an action an item keeps (single, as an
// array, nested, through objects, in a loop), link annotations, the open
// action, rich-media annotations, and names written with #xx escapes. For
// each file the scan's report, and after every mode the output as an
// independent reader (pikepdf walking what the trailer reaches) finds it:
// under full no action that launches, submits, imports, opens another file
// or runs a script, and no rich-media player, while every outline item
// stays with its go-to and named actions; under every mode the page count
// and text of the input and qpdf --check no worse than for the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "readers.h"
#include "quarlen.h"

namespace {

// ---- the files -------------------------------------------------------------

using objects = std::vector<std::pair<int64_t, std::string>>;

// Reports are compared as whole strings, so key order and spacing count. The scan has no field for
// launch, submit, import or go-to-elsewhere actions, so a file that hides a Launch still expects
// this text.
const char *clean = "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}";
const char *with_js = "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}";

// A document with one page of text: catalog 1 (its entries given), page
// tree 2, page 3 (its entries given), contents 20, font 21, and the
// outline and actions from 4 on.
std::string doc(const std::string &catalog, const std::string &page, const objects &more)
{
    // Numbers 1, 2, 3, 20 and 21 are taken here, so the objects a case passes in must use others.
    // The catalog and page strings are pasted in before the closing brackets and need their own
    // leading space.
    objects all = {
        {1, "<< /Type /Catalog /Pages 2 0 R" + catalog + " >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 21 0 R >> >>"
            " /Contents 20 0 R" + page + " >>"},
        {20, fx::stream_body("", "BT /F1 24 Tf 72 700 Td (Page text) Tj ET")},
        {21, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    };
    // The trailer's /Size must be one more than the highest object number. Object 21 is always
    // present, so the result is 22 unless a case adds a higher number.
    int64_t size = 0;
    for (const auto &m : more)
        all.push_back(m);
    for (const auto &o : all)
        size = std::max(size, o.first + 1);
    return fx::pdf(all, "<< /Size " + std::to_string(size) + " /Root 1 0 R >>");
}

// An outline whose root 4 lists the items 5 .. 4 + n, siblings in order,
// with their /A values (an empty one: no /A) and any further objects.
std::string outline_doc(const std::vector<std::string> &actions, const objects &more = {},
                        const std::string &page = "")
{
    // At least one action is needed: with none, /First would name object 5, which would not exist,
    // and /Last would name the root itself. Further objects must be numbered from 5 + n up; the
    // cases start theirs at 9, which leaves room for four items.
    objects all;
    int n = (int)actions.size();
    all.push_back({4, "<< /Type /Outlines /First 5 0 R /Last " + std::to_string(4 + n) + " 0 R /Count " +
                          std::to_string(n) + " >>"});
    // Item i is object 5 + i, so its neighbours are 4 + i and 6 + i. With three items, i = 1 gives
    // object 6 with /Prev 5 and /Next 7; the first item gets no /Prev and the last no /Next.
    for (int i = 0; i < n; i++) {
        std::string item = "<< /Title (Item" + std::to_string(i + 1) + ") /Parent 4 0 R";
        if (i > 0)
            item += " /Prev " + std::to_string(4 + i) + " 0 R";
        if (i + 1 < n)
            item += " /Next " + std::to_string(6 + i) + " 0 R";
        // The value is pasted as it stands, so it may be an inline dictionary or a reference such
        // as "9 0 R" to an object passed in more.
        if (!actions[(size_t)i].empty())
            item += " /A " + actions[(size_t)i];
        all.push_back({5 + i, item + " >>"});
    }
    for (const auto &m : more)
        all.push_back(m);
    return doc(" /Outlines 4 0 R", page, all);
}

// The destination is object 3, the single page that doc() writes, so the target exists in each
// file built here.
const std::string go_to = "<< /S /GoTo /D [3 0 R /Fit] >>";
const std::string named = "<< /S /Named /N /NextPage >>";

// The name goes into the case titles and decides which report is expected; the action is PDF text,
// usable inline or as the body of an object.
struct kind {
    const char *name;
    std::string action;
};

// One action of each kind full removes.
const kind kinds[] = {
    {"Launch", "<< /S /Launch /F (calc.exe) >>"},
    {"SubmitForm", "<< /S /SubmitForm /F << /FS /URL /F (http://example.invalid/) >> /Flags 4 >>"},
    {"ImportData", "<< /S /ImportData /F (data.fdf) >>"},
    {"GoToR", "<< /S /GoToR /F (\\\\\\\\host\\\\share\\\\a.pdf) /D [0 /Fit] >>"},
    {"GoToE", "<< /S /GoToE /T << /R /C /N (a) >> /D [0 /Fit] >>"},
    {"JavaScript", "<< /S /JavaScript /JS (app.alert\\(1\\);) >>"},
};

// The go-to action with the given /Next value.
std::string go_to_then(const std::string &next) { return "<< /S /GoTo /D [3 0 R /Fit] /Next " + next + " >>"; }

struct click_case {
    std::string name;
    std::string file;
    std::string report;
    std::vector<std::string> outline_after_full; // the outline lines after full
    bool hides = true; // false: nothing to remove, a file that shows what stays
    // Where set, the outline lines after js (a URI that runs a script loses
    // its URI there, and its item stays).
    std::vector<std::string> outline_after_js = {};
    // Every mode keeps the pages' annotations (the walker's "annots:").
    bool keeps_annots = false;
};

std::vector<click_case> cases()
{
    std::vector<click_case> t;
    const std::string launch = kinds[0].action;
    const std::string js = kinds[5].action;
    for (const kind &k : kinds) {
        const char *rep = std::string(k.name) == "JavaScript" ? with_js : clean;
        t.push_back({std::string("inline ") + k.name + " on an item", outline_doc({k.action, go_to}), rep,
                     {"outline: Item1 -", "outline: Item2 GoTo"}});
        t.push_back({std::string(k.name) + " by reference on an item", outline_doc({"9 0 R", named}, {{9, k.action}}),
                     rep, {"outline: Item1 -", "outline: Item2 Named"}});
        t.push_back({std::string(k.name) + " as the /Next of an item's go-to", outline_doc({go_to_then(k.action)}),
                     rep, {"outline: Item1 GoTo"}});
    }
    t.push_back({"/Next by reference", outline_doc({go_to_then("9 0 R")}, {{9, launch}}), clean,
                 {"outline: Item1 GoTo"}});
    t.push_back({"/Next array: the kept elements stay in order",
                 outline_doc({go_to_then("[" + named + " 9 0 R " + js + " 10 0 R]")},
                             {{9, kinds[3].action}, {10, "<< /S /Named /N /PrevPage >>"}}),
                 with_js, {"outline: Item1 GoTo(Named,Named)"}});
    t.push_back({"/Next array of click actions only", outline_doc({go_to_then("[9 0 R " + launch + "]")}, {{9, js}}),
                 with_js, {"outline: Item1 GoTo"}});
    t.push_back({"nested inline /Next", outline_doc({go_to_then("<< /S /Named /N /NextPage /Next " + launch + " >>")}),
                 clean, {"outline: Item1 GoTo(Named)"}});
    t.push_back({"nested /Next through objects",
                 outline_doc({"9 0 R"}, {{9, go_to_then("10 0 R")},
                                         {10, "<< /S /Named /N /NextPage /Next 11 0 R >>"},
                                         {11, kinds[1].action}}),
                 clean, {"outline: Item1 GoTo(Named)"}});
    t.push_back({"a /Next loop through objects ends",
                 outline_doc({"9 0 R"}, {{9, go_to_then("[10 0 R 11 0 R]")},
                                         {10, "<< /S /Named /N /NextPage /Next 9 0 R >>"},
                                         {11, launch}}),
                 clean, {"outline: Item1 GoTo(Named(*))"}});
    t.push_back({"an action that is its own /Next, and a Launch in an object that names itself",
                 outline_doc({"9 0 R", "10 0 R"}, {{9, go_to_then("9 0 R")},
                                                   {10, "<< /S /Launch /F (calc.exe) /Next 10 0 R >>"}}),
                 clean, {"outline: Item1 GoTo(*)", "outline: Item2 -"}});
    t.push_back({"shared actions: one click action and one go-to on two items each",
                 outline_doc({"9 0 R", "9 0 R", "10 0 R", "10 0 R"}, {{9, launch}, {10, go_to_then("9 0 R")}}),
                 clean, {"outline: Item1 -", "outline: Item2 -", "outline: Item3 GoTo", "outline: Item4 GoTo"}});
    t.push_back({"destinations, named, URI and go-to actions stay",
                 outline_doc({"", named, "<< /S /URI /URI (https://example.invalid/) >>", go_to}),
                 clean, {"outline: Item1 -", "outline: Item2 Named", "outline: Item3 URI", "outline: Item4 GoTo"},
                 false});
    // A tree: two items at the top, the first with two children, the
    // second child with one of its own.
    t.push_back({"an outline tree with siblings and children",
                 doc(" /Outlines 4 0 R", "",
                     {{4, "<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 5 >>"},
                      {5, "<< /Title (One) /Parent 4 0 R /Next 6 0 R /First 7 0 R /Last 8 0 R /Count 2 /A " + go_to +
                              " >>"},
                      {6, "<< /Title (Two) /Parent 4 0 R /Prev 5 0 R /A " + js + " >>"},
                      {7, "<< /Title (Child1) /Parent 5 0 R /Next 8 0 R /A " + go_to_then(kinds[4].action) + " >>"},
                      {8, "<< /Title (Child2) /Parent 5 0 R /Prev 7 0 R /First 12 0 R /Last 12 0 R /Count 1 /A 9 0 R >>"},
                      {9, kinds[2].action},
                      {12, "<< /Title (Grandchild) /Parent 8 0 R /Dest [3 0 R /Fit] /A 13 0 R >>"},
                      {13, launch}}),
                 with_js,
                 {"outline: One GoTo", "outline:   Child1 GoTo", "outline:   Child2 -", "outline:     Grandchild dest",
                  "outline: Two -"}});
    t.push_back({"an item reached only through /Last",
                 doc(" /Outlines 4 0 R", "",
                     {{4, "<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>"},
                      {5, "<< /Title (One) /Parent 4 0 R /A " + go_to + " >>"},
                      {6, "<< /Title (Last) /Parent 4 0 R /A " + launch + " >>"}}),
                 clean, {"outline: One GoTo"}});
    t.push_back({"an outline written inline in the catalog",
                 doc(" /Outlines << /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>", "",
                     {{5, "<< /Title (One) /A " + go_to_then(launch) + " >>"}}),
                 clean, {"outline: One GoTo"}});
    // Names written with #xx escapes, which a reader decodes.
    t.push_back({"escaped action type", outline_doc({"<< /S /L#61unch /F (calc.exe) >>", go_to}), clean,
                 {"outline: Item1 -", "outline: Item2 GoTo"}});
    t.push_back({"escaped /S, /A and /Next keys",
                 doc(" /Outlines 4 0 R", "",
                     {{4, "<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>"},
                      {5, "<< /Title (One) /Parent 4 0 R /Next 6 0 R /#41 << /#53 /GoToR /F (a.pdf) /D [0 /Fit] >> >>"},
                      {6, "<< /Title (Two) /Parent 4 0 R /Prev 5 0 R /A << /S /GoTo /D [3 0 R /Fit] /N#65xt " + launch +
                              " >> >>"}}),
                 clean, {"outline: One -", "outline: Two GoTo"}});
    t.push_back({"escaped /Outlines and /First",
                 doc(" /O#75tlines 4 0 R", "",
                     {{4, "<< /Type /Outlines /Fir#73t 5 0 R /Last 5 0 R /Count 1 >>"},
                      {5, "<< /Title (One) /Parent 4 0 R /A " + launch + " >>"}}),
                 clean, {"outline: One -"}});
    t.push_back({"a type held in an object of its own", outline_doc({"<< /S 9 0 R /F (calc.exe) >>"}, {{9, "/Launch"}}),
                 clean, {"outline: Item1 -"}});
    t.push_back({"a repeated type, the last a Launch", outline_doc({"<< /S /GoTo /S /Launch /F (calc.exe) >>"}), clean,
                 {"outline: Item1 -"}});
    t.push_back({"/Next as an array object", outline_doc({go_to_then("9 0 R")}, {{9, "[10 0 R 11 0 R]"}, {10, named},
                                                                                  {11, launch}}),
                 clean, {"outline: Item1 GoTo"}});
    {
        // Nested far deeper than any producer writes.
        std::string a = launch;
        for (int i = 0; i < 40; i++)
            a = "<< /S /Named /N /NextPage /Next " + a + " >>";
        std::string want = "outline: Item1 GoTo";
        for (int i = 0; i < 15; i++)
            want += "(Named";
        want += std::string(15, ')');
        t.push_back({"a chain nested 40 deep", outline_doc({go_to_then(a)}), clean, {want}});
    }
    // Beyond the outline: annotations and the open action, as before, and
    // rich-media players.
    t.push_back({"a link whose go-to has a Launch as /Next",
                 doc("", " /Annots [9 0 R]",
                     {{9, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A " + go_to_then(launch) + " >>"}}),
                 clean, {}});
    t.push_back({"a link with /A twice, the second a Launch",
                 doc("", " /Annots [9 0 R]",
                     {{9, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A " + go_to + " /A " + launch + " >>"}}),
                 clean, {}});
    t.push_back({"an open action's go-to with a script as /Next", doc(" /OpenAction " + go_to_then(js), "", {}),
                 "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}", {}});
    t.push_back({"a rich-media annotation with an embedded asset",
                 doc("", " /Annots [9 0 R 10 0 R]",
                     {{9, "<< /Type /Annot /Subtype /RichMedia /Rect [0 0 200 200] /RichMediaContent 11 0 R"
                          " /RichMediaSettings << /Activation << /Condition /PO >> >> >>"},
                      {10, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Border [0 0 0] /Dest [3 0 R /Fit] >>"},
                      {11, "<< /Assets << /Names [(a.swf) 12 0 R] >> /Configurations [<< /Instances [<< /Asset 12 0 R >>] >>] >>"},
                      {12, "<< /Type /Filespec /F (a.swf) /UF (a.swf) /EF << /F 13 0 R >> >>"},
                      {13, fx::stream_body("/Type /EmbeddedFile", "FWS player")}}),
                 "{\"javascript\":false,\"embedded_files\":1,\"auto_actions\":0,\"forms\":false}", {}});
    t.push_back({"a rich-media annotation with an escaped subtype and remote content",
                 doc("", " /Annots [9 0 R]",
                     {{9, "<< /Type /Annot /Subtype /Rich#4dedia /Rect [0 0 200 200] /RichMediaContent"
                          " << /Configurations [<< /Instances [<< /Params << /FlashVars (src=http://example.invalid/v) >> >>] >>] >> >>"}}),
                 clean, {}});
    // Items written inline, not in objects of their own: the root's first
    // item holds its child and its next sibling, each with its action.
    t.push_back({"inline items with their children and siblings",
                 doc(" /Outlines 4 0 R", "",
                     {{4, "<< /Type /Outlines /Count 3 /First << /Title (One) /A " + launch +
                              " /First << /Title (Kid) /A " + kinds[1].action +
                              " >> /Next << /Title (Two) /A " + go_to_then(js) + " /Next << /Title (Three) /A 9 0 R >> >> >> >>"},
                      {9, kinds[3].action}}),
                 with_js, {"outline: One -", "outline:   Kid -", "outline: Two GoTo", "outline: Three -"}});
    t.push_back({"an inline root in the catalog with inline items",
                 doc(" /Outlines << /Type /Outlines /First << /Title (One) /A " + launch +
                         " /Next << /Title (Two) /A " + go_to + " >> >> >>",
                     "", {}),
                 clean, {"outline: One -", "outline: Two GoTo"}});
    t.push_back({"an inline item that leads to an item object",
                 doc(" /Outlines 4 0 R", "",
                     {{4, "<< /Type /Outlines /First << /Title (One) /A " + go_to + " /Next 5 0 R >> >>"},
                      {5, "<< /Title (Two) /A " + kinds[2].action + " >>"}}),
                 clean, {"outline: One GoTo", "outline: Two -"}});
    {
        // Siblings written each inside the one before (as deep as the
        // reader parses; click_walk_cost_test goes far deeper).
        std::string items = "<< /Title (Last) /A " + launch + " >>";
        for (int i = 0; i < 300; i++)
            items = "<< /Title (I) /A " + go_to + " /Next " + items + " >>";
        std::vector<std::string> want(300, "outline: I GoTo");
        want.push_back("outline: Last -");
        t.push_back({"300 inline siblings, each inside the one before",
                     doc(" /Outlines 4 0 R", "", {{4, "<< /Type /Outlines /First " + items + " >>"}}), clean, want});
    }
    // URIs that run a script: JavaScript for the scan, for js and for
    // full, however the string is written; the link and the item stay.
    const char *script_uris[][2] = {
        {"literal", "(javascript:app.alert\\(1\\))"},
        {"upper case after spaces and a tab", "(  \tJAVASCRIPT:app.alert\\(1\\))"},
        {"hex", "<6a617661 73637269 70743a61 6c657274 283129>"},
        {"octal escapes and a line break in the scheme", "(\\152ava\\\nscri\\npt:app.alert\\(1\\))"},
    };
    const std::string link_rect = "<< /Type /Annot /Subtype /Link /Rect [72 690 200 720] /Border [0 0 0] /A ";
    for (const auto &u : script_uris) {
        const std::string uri_action = std::string("<< /S /URI /URI ") + u[1] + " >>";
        click_case link{std::string("a link whose URI runs a script, ") + u[0],
                        doc("", " /Annots [9 0 R]", {{9, link_rect + uri_action + " >>"}}), with_js, {}};
        link.keeps_annots = true;
        t.push_back(link);
        click_case item{std::string("an item whose URI runs a script, ") + u[0], outline_doc({uri_action, go_to}),
                        with_js, {"outline: Item1 -", "outline: Item2 GoTo"}};
        item.outline_after_js = {"outline: Item1 URI", "outline: Item2 GoTo"};
        t.push_back(item);
    }
    {
        click_case c{"a script URI held in an object of its own, behind a link's action object",
                     doc("", " /Annots [9 0 R]", {{9, link_rect + "10 0 R >>"}, {10, "<< /S /URI /URI 11 0 R >>"},
                                                   {11, "(javascript:app.alert\\(1\\))"}}),
                     with_js, {}};
        c.keeps_annots = true;
        t.push_back(c);
        click_case i{"a script URI inline in an inline item, and as a go-to's /Next",
                     doc(" /Outlines 4 0 R", "",
                         {{4, "<< /Type /Outlines /First << /Title (One) /A << /S /URI /URI (javascript:x) >>"
                              " /Next << /Title (Two) /A " + go_to_then("<< /S /URI /URI (JavaScript:y) >>") + " >> >> >>"}}),
                     with_js, {"outline: One -", "outline: Two GoTo"}};
        i.outline_after_js = {"outline: One URI", "outline: Two GoTo(URI)"};
        t.push_back(i);
    }
    {
        // The key and the type with escapes, the URI as an object of its
        // own behind an item, and the key repeated, the last one a script.
        click_case c{"escaped /URI keys and a repeated /URI on links",
                     doc("", " /Annots [9 0 R 10 0 R]",
                         {{9, link_rect + "<< /S /U#52I /UR#49 (javascript:x) >> >>"},
                          {10, link_rect + "<< /S /URI /URI (https://example.invalid/) /URI (javascript:y) >> >>"}}),
                     with_js, {}};
        c.keeps_annots = true;
        t.push_back(c);
        click_case i{"an item's URI action in an object of its own, its URI a script",
                     outline_doc({"9 0 R"}, {{9, "<< /S /URI /#55RI <6A415641736372697074 3A78> >>"}}), with_js,
                     {"outline: Item1 -"}};
        i.outline_after_js = {"outline: Item1 URI"};
        t.push_back(i);
    }
    t.push_back({"an open action and a page's /AA whose URIs run a script",
                 doc(" /OpenAction << /S /URI /URI (javascript:app.alert\\(1\\)) >>",
                     " /AA << /O << /S /URI /URI (javascript:x) >> >>", {}),
                 "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":2,\"forms\":false}", {}});
    {
        // Neither a script nor a key: the bytes in a string, another
        // scheme, a script scheme cut short.
        click_case c{"URIs that run no script stay",
                     doc("", " /Annots [9 0 R 10 0 R 11 0 R]",
                         {{9, link_rect + "<< /S /URI /URI (https://example.invalid/javascript:) >> >>"},
                          {10, link_rect + "<< /S /URI /URI (java script:x) >> /Contents (/URI \\(javascript:x\\)) >>"},
                          {11, link_rect + "<< /S /URI /URI (javascript) >> >>"}}),
                     clean, {}, false};
        c.keeps_annots = true;
        t.push_back(c);
    }
    return t;
}

} // namespace

TEST(ClickActions, FullRemovesWhatAClickRunsAndKeepsTheOutline)
{
    NEED_READERS("qpdf", "pdftotext", "pikepdf");
    const std::vector<click_case> all = cases();
    // Every input and output first, then one reader run over all of them.
    std::vector<std::string> paths;
    for (size_t i = 0; i < all.size(); i++) {
        const click_case &c = all[i];
        std::string in = fx::write_temp("click" + std::to_string(i) + ".pdf", c.file);
        paths.push_back(in);
        const char *report = quarlen_scan(in.c_str());
        ASSERT_NE(report, nullptr) << c.name << ": " << quarlen_last_error();
        EXPECT_EQ(std::string(report), c.report) << c.name;
        for (const fx::mode_run &m : fx::modes()) {
            std::string out = fx::temp_path("click" + std::to_string(i) + "-" + m.name + ".pdf");
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << c.name << " " << m.name << ": " << quarlen_last_error();
            paths.push_back(out);
        }
    }
    std::map<std::string, std::vector<std::string>> found = fx::walk_all(paths);
    size_t at = 0;
    for (const click_case &c : all) {
        const std::string in = paths[at++];
        const std::vector<std::string> &before = found[in];
        ASSERT_TRUE(fx::starting(before, "error").empty()) << c.name << "\n" << fx::joined(before);
        // The reader finds what the case hides.
        EXPECT_EQ(fx::starting(before, "click").empty() && fx::starting(before, "richmedia").empty(), !c.hides)
            << c.name << "\n" << fx::joined(before);
        const int in_problems = fx::qpdf_problems(in);
        const std::string in_text = fx::page_text(in);
        ASSERT_NE(in_text.find("Page text"), std::string::npos) << c.name;
        for (const fx::mode_run &m : fx::modes()) {
            const std::string out = paths[at++];
            const std::vector<std::string> &after = found[out];
            const std::string what = c.name + ", mode " + m.name;
            ASSERT_TRUE(fx::starting(after, "error").empty()) << what << "\n" << fx::joined(after);
            EXPECT_EQ(fx::starting(after, "pages"), fx::starting(before, "pages")) << what;
            EXPECT_EQ(fx::page_text(out), in_text) << what;
            EXPECT_LE(fx::qpdf_problems(out), in_problems) << what;
            if (c.keeps_annots) {
                EXPECT_EQ(fx::starting(after, "annots"), fx::starting(before, "annots")) << what;
            }
            if (std::string(m.name) == "full") {
                EXPECT_TRUE(fx::starting(after, "click").empty() && fx::starting(after, "richmedia").empty())
                    << what << ": the output still holds\n" << fx::joined(after);
                EXPECT_EQ(fx::starting(after, "outline"), c.outline_after_full) << what << "\n" << fx::joined(after);
                const char *again = quarlen_scan(out.c_str());
                ASSERT_NE(again, nullptr) << what;
                EXPECT_STREQ(again, clean) << what;
            } else if (std::string(m.name) == "js") {
                EXPECT_TRUE(fx::starting(after, "js").empty()) << what << ": the output still holds\n"
                                                               << fx::joined(after);
                if (!c.outline_after_js.empty()) {
                    EXPECT_EQ(fx::starting(after, "outline"), c.outline_after_js) << what << "\n" << fx::joined(after);
                }
            } else {
                // Neither removes an action a click runs, nor touches the outline.
                EXPECT_EQ(fx::starting(after, "outline"), fx::starting(before, "outline")) << what;
            }
        }
    }
}
