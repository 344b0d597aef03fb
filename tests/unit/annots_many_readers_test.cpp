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
#include "readers.h"
#include "quarlen.h"

namespace {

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

// qpdf --check's exit status: 0 clean, 3 warnings, 2 errors.
int qpdf_check(const std::string &path)
{
    int status = 0;
    run_out("qpdf --check '" + path + "' >/dev/null 2>&1", &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int badness(int qpdf_status) { return qpdf_status == 0 ? 0 : qpdf_status == 3 ? 1 : 2; }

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

// The walker's kind for the active annotation of each fixture kind.
std::string walker_kind(const std::string &kind)
{
    return kind == "attach" ? "attachments" : kind == "widget" ? "forms" : "js";
}

} // namespace

TEST(ManyAnnotations, EveryIndexReportedAndRemovedAsAReaderSeesIt)
{
    NEED_READERS("pikepdf", "qpdf");
    std::string dir = fx::temp_path("annots_many");
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    static std::string gen = fx::write_temp("annots_many_gen.py", generator);
    int status = 0;
    std::string names = run_out("/usr/bin/python3 '" + gen + "' '" + dir + "'", &status);
    ASSERT_EQ(status, 0) << names;

    std::vector<std::string> inputs, outputs, kinds;
    for (const std::string &name : split(names, '\n')) {
        if (name.empty())
            continue;
        std::vector<std::string> parts = split(name.substr(0, name.size() - 4), '-');
        ASSERT_EQ(parts.size(), 3u) << name;
        const std::string in = dir + "/" + name;
        inputs.push_back(in);
        kinds.push_back(walker_kind(parts[0]));
        const char *report = quarlen_scan(in.c_str());
        ASSERT_NE(report, nullptr) << name << ": " << quarlen_last_error();
        EXPECT_EQ(std::string(report), expected_report(parts[0], parts[2])) << name;
        for (const fx::mode_run &m : fx::modes()) {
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
    std::map<std::string, std::vector<std::string>> seen = fx::walk_all(all, true);
    size_t k = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        const std::string &in = inputs[i];
        ASSERT_TRUE(seen.count(in)) << in;
        const std::vector<std::string> &before = seen[in];
        ASSERT_EQ(fx::starting(before, "pages:"), std::vector<std::string>{"pages: 2"})
            << in << "\n" << fx::joined(before);
        ASSERT_TRUE(fx::holds_kind(before, kinds[i])) << in << "\n" << fx::joined(before);
        const std::vector<std::string> contents = fx::starting(before, "contents:");
        ASSERT_EQ(contents.size(), 1u) << in;
        int check_in = badness(qpdf_check(in));
        for (const fx::mode_run &m : fx::modes()) {
            const std::string &out = outputs[k++];
            ASSERT_TRUE(seen.count(out)) << out;
            const std::vector<std::string> &after = seen[out];
            EXPECT_EQ(fx::starting(after, "pages:"), std::vector<std::string>{"pages: 2"})
                << out << "\n" << fx::joined(after);
            EXPECT_EQ(fx::starting(after, "contents:"), contents) << out;
            for (const std::string &kind : m.kinds)
                EXPECT_FALSE(fx::holds_kind(after, kind)) << out << " still holds " << kind << "\n"
                                                          << fx::joined(after);
            EXPECT_LE(badness(qpdf_check(out)), check_in) << out;
        }
    }
}
