// Pages with thousands of annotations, one of them active: a file
// attachment, a widget or a link whose action runs JavaScript, placed at
// index 0, 2047, 2048 or 5000 of /Annots, the array inline, in an array
// object of its own, or in one array object shared by both pages (each
// index with each holder, the kinds taking turns). The
// report must count it wherever it stands, and after every mode the output,
// read by an independent reader (pikepdf walking everything the trailer
// reaches), must hold none of what the mode removes, keep both pages and
// their contents, and pass qpdf --check at least as well as the input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "quarlen.h"

namespace {

bool ci() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

// Writes one file per case into argv[1] and prints its name. The links
// that fill the arrays carry no action; each is listed many times.
const char *generator = R"PY(import os, sys
import pikepdf
from pikepdf import Pdf, Name, Dictionary, Array, String

out = sys.argv[1]

def active(pdf, kind):
    if kind == "attach":
        # An inline file specification: counted at every listing.
        ef = pdf.make_stream(b"payload", Type=Name.EmbeddedFile)
        return pdf.make_indirect(Dictionary(
            Type=Name.Annot, Subtype=Name.FileAttachment, Rect=[0, 0, 9, 9],
            FS=Dictionary(Type=Name.Filespec, F=String("a.exe"), EF=Dictionary(F=ef))))
    if kind == "widget":
        return pdf.make_indirect(Dictionary(
            Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("f"), Rect=[0, 0, 9, 9]))
    return pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Link, Rect=[0, 0, 9, 9],
        A=Dictionary(S=Name.JavaScript, JS=String("app.alert(1);"))))

def make(kind, index, holder):
    pdf = Pdf.new()
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    for i in range(2):
        content = pdf.make_stream(("BT /F1 24 Tf 72 700 Td (Page %d text) Tj ET" % (i + 1)).encode())
        pdf.pages.append(pikepdf.Page(Dictionary(
            Type=Name.Page, MediaBox=[0, 0, 612, 792],
            Resources=Dictionary(Font=Dictionary(F1=font)), Contents=content)))
    # 5001 entries over 40 plain links, so that the readers stay quick.
    links = [pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=[0, 0, 1, 1]))
             for _ in range(40)]
    annots = [links[i % 40] for i in range(5001)]
    annots[index] = active(pdf, kind)
    arr = Array(annots)
    if holder == "inline":
        pdf.pages[0].obj.Annots = arr
    else:
        held = pdf.make_indirect(arr)
        pdf.pages[0].obj.Annots = held
        if holder == "shared":
            pdf.pages[1].obj.Annots = held
    name = "%s-%d-%s.pdf" % (kind, index, holder)
    pdf.save(os.path.join(out, name), static_id=True)
    print(name)

# Every index with every holder, the kinds taking turns, so that each
# kind meets each holder and each side of 2048.
kinds = ("attach", "widget", "jslink")
for i, index in enumerate((0, 2047, 2048, 5000)):
    for j, holder in enumerate(("inline", "ref", "shared")):
        make(kinds[(i + j) % 3], index, holder)
)PY";

// For each path: one line "path<TAB>pages<TAB>contents<TAB>finds", where
// contents are the pages' decoded content streams (hex) and finds the
// kinds of active content reached from the trailer.
const char *reader = R"PY(import sys
import pikepdf
from pikepdf import Name, Dictionary, Array, Stream

def finds(pdf):
    found, seen = set(), set()
    stack = [pdf.trailer]
    while stack:
        o = stack.pop()
        if isinstance(o, pikepdf.Object) and o.is_indirect:
            if o.objgen in seen:
                continue
            seen.add(o.objgen)
        if isinstance(o, (Dictionary, Stream)):
            d = o.stream_dict if isinstance(o, Stream) else o
            keys = set(d.keys())
            if "/JS" in keys or d.get("/S") == Name.JavaScript:
                found.add("js")
            if "/EmbeddedFiles" in keys or "/EF" in keys or d.get("/Subtype") == Name.FileAttachment:
                found.add("attachments")
            if d.get("/Type") in (Name.Catalog, Name.Page) and ("/OpenAction" in keys or "/AA" in keys):
                found.add("actions")
            if "/AcroForm" in keys or d.get("/Subtype") == Name.Widget:
                found.add("forms")
            for k in d.keys():
                if k not in ("/Parent", "/P"):
                    stack.append(d[k])
        elif isinstance(o, Array):
            stack.extend(o)
    return ",".join(sorted(found))

for path in sys.argv[1:]:
    try:
        pdf = pikepdf.open(path)
        contents = "|".join(p.obj.Contents.read_bytes().hex() for p in pdf.pages)
        print("%s\t%d\t%s\t%s" % (path, len(pdf.pages), contents, finds(pdf)))
    except Exception as e:
        print("%s\terror\t%s\t" % (path, str(e).replace("\t", " ").replace("\n", " ")))
)PY";

std::string run_out(const std::string &cmd, int *status)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        out.append(chunk, n);
    *status = pclose(p);
    return out;
}

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        size_t next = s.find(sep, at);
        parts.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            return parts;
        at = next + 1;
    }
}

struct read_back {
    std::string pages, contents, finds;
};

// The reader's view of every path, in one interpreter.
std::map<std::string, read_back> read_all(const std::vector<std::string> &paths)
{
    static std::string script = fx::write_temp("annots_many_reader.py", reader);
    std::string cmd = "/usr/bin/python3 '" + script + "'";
    for (const auto &p : paths)
        cmd += " '" + p + "'";
    int status = 0;
    std::map<std::string, read_back> got;
    for (const std::string &line : split(run_out(cmd + " 2>&1", &status), '\n')) {
        std::vector<std::string> f = split(line, '\t');
        if (f.size() == 4)
            got[f[0]] = {f[1], f[2], f[3]};
    }
    return got;
}

// qpdf --check's exit status: 0 clean, 3 warnings, 2 errors.
int qpdf_check(const std::string &path)
{
    int status = 0;
    run_out("qpdf --check '" + path + "' >/dev/null 2>&1", &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int badness(int qpdf_status) { return qpdf_status == 0 ? 0 : qpdf_status == 3 ? 1 : 2; }

struct mode_run {
    const char *name;
    int (*fn)(const char *, const char *);
    std::vector<std::string> kinds; // what the mode removes
};

const mode_run modes[] = {
    {"js", quarlen_remove_js, {"js"}},
    {"attachments", quarlen_remove_attachments, {"attachments"}},
    {"actions", quarlen_remove_actions, {"actions"}},
    {"full", quarlen_full, {"js", "attachments", "actions", "forms"}},
};

// The report a case must give: an attachment with an inline file
// specification counts at every listing (twice on the shared array).
std::string expected_report(const std::string &kind, const std::string &holder)
{
    if (kind == "attach")
        return std::string("{\"javascript\":false,\"embedded_files\":") +
               (holder == "shared" ? "2" : "1") + ",\"auto_actions\":0,\"forms\":false}";
    if (kind == "widget")
        return "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":true}";
    return "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}";
}

bool has_kind(const std::string &finds, const std::string &kind)
{
    for (const std::string &k : split(finds, ','))
        if (k == kind)
            return true;
    return false;
}

} // namespace

TEST(ManyAnnotations, EveryIndexReportedAndRemovedAsAReaderSeesIt)
{
    if (system("/usr/bin/python3 -c 'import pikepdf' >/dev/null 2>&1") != 0 || !fx::have_tool("qpdf")) {
        const char *why = "/usr/bin/python3 with pikepdf and qpdf are needed";
        if (ci())
            FAIL() << why << " (required in CI)";
        GTEST_SKIP() << why;
    }
    std::string dir = fx::temp_path("annots_many");
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    static std::string gen = fx::write_temp("annots_many_gen.py", generator);
    int status = 0;
    std::string names = run_out("/usr/bin/python3 '" + gen + "' '" + dir + "'", &status);
    ASSERT_EQ(status, 0) << names;

    std::vector<std::string> inputs, outputs;
    for (const std::string &name : split(names, '\n')) {
        if (name.empty())
            continue;
        std::vector<std::string> parts = split(name.substr(0, name.size() - 4), '-');
        ASSERT_EQ(parts.size(), 3u) << name;
        const std::string in = dir + "/" + name;
        inputs.push_back(in);
        const char *report = quarlen_scan(in.c_str());
        ASSERT_NE(report, nullptr) << name << ": " << quarlen_last_error();
        EXPECT_EQ(std::string(report), expected_report(parts[0], parts[2])) << name;
        for (const mode_run &m : modes) {
            std::string out = dir + "/" + m.name + "-" + name;
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << name << " " << m.name << ": "
                                                        << quarlen_last_error();
            outputs.push_back(out);
            // The output scans clean of the mode's kinds too.
            const char *again = quarlen_scan(out.c_str());
            ASSERT_NE(again, nullptr) << out;
            if (std::string(m.name) == "full") {
                EXPECT_EQ(std::string(again),
                          "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,"
                          "\"forms\":false}")
                    << out;
            }
        }
    }
    ASSERT_EQ(inputs.size(), 12u);

    std::vector<std::string> all = inputs;
    all.insert(all.end(), outputs.begin(), outputs.end());
    std::map<std::string, read_back> seen = read_all(all);
    size_t k = 0;
    for (const std::string &in : inputs) {
        ASSERT_TRUE(seen.count(in)) << in;
        const read_back &before = seen[in];
        ASSERT_EQ(before.pages, "2") << in;
        ASSERT_FALSE(before.finds.empty()) << in;
        int check_in = badness(qpdf_check(in));
        for (const mode_run &m : modes) {
            const std::string &out = outputs[k++];
            ASSERT_TRUE(seen.count(out)) << out;
            const read_back &after = seen[out];
            EXPECT_EQ(after.pages, "2") << out;
            EXPECT_EQ(after.contents, before.contents) << out;
            for (const std::string &kind : m.kinds)
                EXPECT_FALSE(has_kind(after.finds, kind)) << out << " still holds " << kind;
            EXPECT_LE(badness(qpdf_check(out)), check_in) << out;
        }
    }
}
