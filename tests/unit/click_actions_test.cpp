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
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "fixture.h"
#include "quarlen.h"

namespace {

bool ci() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

// For each path given, a line "== PATH" and then, over every object the
// trailer reaches (but /Parent and /P), "click: TYPE" for an action a click
// would run, "richmedia" for a rich-media annotation; "pages: N"; and the
// outline, item by item from /First through /Next (children indented), as
// "outline: TITLE SUMMARY", where SUMMARY is the item's action as
// TYPE(NEXT,...), "dest" for a destination, "-" for neither, and "*" marks
// an action met before on the same item.
const char *reader = R"PY(import sys
import pikepdf
from pikepdf import Name, Dictionary, Array, Stream

CLICK = {"/Launch", "/SubmitForm", "/ImportData", "/GoToR", "/GoToE", "/JavaScript"}

def d_of(o):
    return o.stream_dict if isinstance(o, Stream) else o

def reached(pdf):
    found = set()
    seen = set()
    stack = [pdf.trailer]
    while stack:
        o = stack.pop()
        if isinstance(o, pikepdf.Object) and o.is_indirect:
            if o.objgen in seen:
                continue
            seen.add(o.objgen)
        if isinstance(o, (Dictionary, Stream)):
            d = d_of(o)
            s = d.get("/S")
            if isinstance(s, Name) and str(s) in CLICK:
                found.add("click: " + str(s)[1:])
            if "/JS" in d:
                found.add("click: JS")
            if d.get("/Subtype") == Name.RichMedia:
                found.add("richmedia")
            for k in d.keys():
                if k not in ("/Parent", "/P"):
                    stack.append(d[k])
        elif isinstance(o, Array):
            stack.extend(o)
    return sorted(found)

def summary(a, seen):
    if not isinstance(a, Dictionary):
        return "?"
    if a.is_indirect:
        if a.objgen in seen:
            return "*"
        seen.add(a.objgen)
    s = a.get("/S")
    text = str(s)[1:] if isinstance(s, Name) else "none"
    n = a.get("/Next")
    nexts = [n] if isinstance(n, Dictionary) else list(n) if isinstance(n, Array) else []
    if nexts:
        text += "(" + ",".join(summary(x, seen) for x in nexts) + ")"
    return text

def outline(pdf):
    lines = []
    root = pdf.Root.get("/Outlines")
    if not isinstance(root, Dictionary):
        return lines
    visited = set()
    def walk(item, depth):
        while isinstance(item, Dictionary):
            if item.is_indirect:
                if item.objgen in visited:
                    return
                visited.add(item.objgen)
            title = str(item.get("/Title", "?"))
            if "/A" in item:
                what = summary(item.A, set())
            elif "/Dest" in item:
                what = "dest"
            else:
                what = "-"
            lines.append("outline: " + "  " * depth + title + " " + what)
            walk(item.get("/First"), depth + 1)
            item = item.get("/Next")
    walk(root.get("/First"), 0)
    return lines

for path in sys.argv[1:]:
    print("== " + path)
    try:
        pdf = pikepdf.open(path)
        for line in reached(pdf) + ["pages: %d" % len(pdf.pages)] + outline(pdf):
            print(line)
    except Exception as e:
        print("error: %s" % e)
)PY";

fx::command_result run(const std::string &cmd) { return fx::run_command(cmd); }

std::string arg(const std::string &s) { return "'" + s + "'"; }

bool tools_ready(std::string *why)
{
    for (const char *tool : {"qpdf", "pdftotext"})
        if (!fx::have_tool(tool)) {
            *why = std::string(tool) + " not installed";
            return false;
        }
    if (system("/usr/bin/python3 -c 'import pikepdf' >/dev/null 2>&1") != 0) {
        *why = "/usr/bin/python3 with pikepdf (python3-pikepdf) not installed";
        return false;
    }
    return true;
}

// What the reader finds in each file, by path: its lines.
std::map<std::string, std::vector<std::string>> read_all(const std::vector<std::string> &paths)
{
    static std::string script = fx::write_temp("click_reader.py", reader);
    std::string cmd = "/usr/bin/python3 " + arg(script);
    for (const auto &p : paths)
        cmd += " " + arg(p);
    fx::command_result r = run(cmd);
    std::map<std::string, std::vector<std::string>> found;
    std::istringstream lines(r.out);
    std::string at;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("== ", 0) == 0)
            at = line.substr(3);
        else
            found[at].push_back(line);
    }
    return found;
}

std::vector<std::string> starting(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// qpdf --check findings: its warnings, and a large weight for errors.
int qpdf_problems(const std::string &path)
{
    fx::command_result r = run("qpdf --check " + arg(path));
    int problems = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("WARNING") != std::string::npos)
            problems++;
    int code = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 99;
    if (code != 0 && code != 3)
        problems += 1000;
    return problems;
}

std::string page_text(const std::string &path) { return run("pdftotext " + arg(path) + " - 2>/dev/null").out; }

// ---- the files -------------------------------------------------------------

using objects = std::vector<std::pair<int64_t, std::string>>;

const char *clean = "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}";
const char *with_js = "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}";

// A document with one page of text: catalog 1 (its entries given), page
// tree 2, page 3 (its entries given), contents 20, font 21, and the
// outline and actions from 4 on.
std::string doc(const std::string &catalog, const std::string &page, const objects &more)
{
    objects all = {
        {1, "<< /Type /Catalog /Pages 2 0 R" + catalog + " >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 21 0 R >> >>"
            " /Contents 20 0 R" + page + " >>"},
        {20, fx::stream_body("", "BT /F1 24 Tf 72 700 Td (Page text) Tj ET")},
        {21, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    };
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
    objects all;
    int n = (int)actions.size();
    all.push_back({4, "<< /Type /Outlines /First 5 0 R /Last " + std::to_string(4 + n) + " 0 R /Count " +
                          std::to_string(n) + " >>"});
    for (int i = 0; i < n; i++) {
        std::string item = "<< /Title (Item" + std::to_string(i + 1) + ") /Parent 4 0 R";
        if (i > 0)
            item += " /Prev " + std::to_string(4 + i) + " 0 R";
        if (i + 1 < n)
            item += " /Next " + std::to_string(6 + i) + " 0 R";
        if (!actions[(size_t)i].empty())
            item += " /A " + actions[(size_t)i];
        all.push_back({5 + i, item + " >>"});
    }
    for (const auto &m : more)
        all.push_back(m);
    return doc(" /Outlines 4 0 R", page, all);
}

const std::string go_to = "<< /S /GoTo /D [3 0 R /Fit] >>";
const std::string named = "<< /S /Named /N /NextPage >>";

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
    return t;
}

struct mode_run {
    const char *name;
    int (*fn)(const char *, const char *);
};

const mode_run modes[] = {
    {"full", quarlen_full},
    {"js", quarlen_remove_js},
    {"attachments", quarlen_remove_attachments},
    {"actions", quarlen_remove_actions},
};

std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += "  " + l + "\n";
    return s;
}

} // namespace

TEST(ClickActions, FullRemovesWhatAClickRunsAndKeepsTheOutline)
{
    std::string why;
    if (!tools_ready(&why)) {
        if (ci())
            FAIL() << why << " (required in CI)";
        GTEST_SKIP() << why;
    }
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
        for (const mode_run &m : modes) {
            std::string out = fx::temp_path("click" + std::to_string(i) + "-" + m.name + ".pdf");
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << c.name << " " << m.name << ": " << quarlen_last_error();
            paths.push_back(out);
        }
    }
    std::map<std::string, std::vector<std::string>> found = read_all(paths);
    size_t at = 0;
    for (const click_case &c : all) {
        const std::string in = paths[at++];
        const std::vector<std::string> &before = found[in];
        ASSERT_TRUE(starting(before, "error").empty()) << c.name << "\n" << joined(before);
        // The reader finds what the case hides.
        EXPECT_EQ(starting(before, "click").empty() && starting(before, "richmedia").empty(), !c.hides)
            << c.name << "\n" << joined(before);
        const int in_problems = qpdf_problems(in);
        const std::string in_text = page_text(in);
        ASSERT_NE(in_text.find("Page text"), std::string::npos) << c.name;
        for (const mode_run &m : modes) {
            const std::string out = paths[at++];
            const std::vector<std::string> &after = found[out];
            const std::string what = c.name + ", mode " + m.name;
            ASSERT_TRUE(starting(after, "error").empty()) << what << "\n" << joined(after);
            EXPECT_EQ(starting(after, "pages"), starting(before, "pages")) << what;
            EXPECT_EQ(page_text(out), in_text) << what;
            EXPECT_LE(qpdf_problems(out), in_problems) << what;
            if (std::string(m.name) == "full") {
                EXPECT_TRUE(starting(after, "click").empty() && starting(after, "richmedia").empty())
                    << what << ": the output still holds\n" << joined(after);
                EXPECT_EQ(starting(after, "outline"), c.outline_after_full) << what << "\n" << joined(after);
                const char *again = quarlen_scan(out.c_str());
                ASSERT_NE(again, nullptr) << what;
                EXPECT_STREQ(again, clean) << what;
            } else if (std::string(m.name) != "js") {
                // Neither removes an action a click runs, nor touches the outline.
                EXPECT_EQ(starting(after, "outline"), starting(before, "outline")) << what;
            }
        }
    }
}
