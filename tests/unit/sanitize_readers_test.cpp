// Sanitized files read by real readers. The fixtures come from a real
// producer (pikepdf, at test time), in classic and cross-reference-stream
// form, as rewritten by a second producer (mutool), and as an incremental
// update that reuses object numbers with higher generation numbers. For
// every mode the output must satisfy qpdf --check at least as well as the
// input, keep its page count and its page text, and after a full run leave
// nothing for the scan to report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "readers.h"
#include "quarlen.h"

namespace {

// Builds PDFs with an embedded Python script, runs the library over them and compares what
// command-line PDF tools say about input and output. fixtures() supplies names and a directory,
// all_inputs() turns them into paths and adds the rewritten copies, and page_count() and
// page_text() reduce tool output to comparable values. The first test shows that the scan sees the
// planted content, which gives meaning to the empty report the second test demands after a full
// run. The third looks at the raw bytes of one output. The tests share the fixture files, so each
// run writes to a temporary path and leaves its input alone.
const char *clean_report =
    "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}";

// The fixture generator, run with /usr/bin/python3 (Debian's pikepdf
// belongs to it); it writes the files into the directory given and prints
// their names.
const char *generator = R"PY(import os, re, sys
import pikepdf
from pikepdf import Pdf, Name, Dictionary, Array, String

out = sys.argv[1]

def base(npages=2):
    pdf = Pdf.new()
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    for i in range(npages):
        content = pdf.make_stream(("BT /F1 24 Tf 72 700 Td (Page %d text) Tj ET" % (i + 1)).encode())
        pdf.pages.append(pikepdf.Page(Dictionary(
            Type=Name.Page, MediaBox=[0, 0, 612, 792],
            Resources=Dictionary(Font=Dictionary(F1=font)), Contents=content)))
    return pdf

def js(pdf, code):
    return pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String(code)))

def javascript():
    pdf = base()
    pdf.Root.OpenAction = js(pdf, "app.alert('open');")
    pdf.Root.Names = pdf.make_indirect(Dictionary(JavaScript=pdf.make_indirect(Dictionary(
        Names=Array([String("doc"), js(pdf, "var x = 1;")])))))
    page = pdf.pages[0].obj
    page.AA = Dictionary(O=js(pdf, "app.alert('page');"))
    page.Annots = Array([pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Link, Rect=[72, 72, 200, 100], Border=[0, 0, 0],
        A=Dictionary(S=Name.JavaScript, JS=String("app.alert('link');"))))])
    return pdf

def attachments():
    pdf = base()
    fs = pikepdf.AttachedFileSpec(pdf, b"secret attachment data", mime_type="text/plain")
    pdf.attachments["a.txt"] = fs
    fs2 = pikepdf.AttachedFileSpec(pdf, b"annotated attachment", mime_type="text/plain")
    page = pdf.pages[1].obj
    page.Annots = Array([pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.FileAttachment, Rect=[72, 72, 90, 90],
        Contents=String("file"), FS=fs2.obj))])
    return pdf

def form():
    pdf = base()
    page = pdf.pages[0].obj
    field = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("name"),
        Rect=[72, 600, 300, 630], V=String("value"), P=page))
    check = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, T=String("ok"),
        Rect=[72, 550, 90, 568], P=page,
        AA=Dictionary(K=js(pdf, "event.value = 1;"))))
    link = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Link, Rect=[72, 72, 200, 100], Border=[0, 0, 0],
        A=Dictionary(S=Name.URI, URI=String("https://example.invalid/"))))
    # The annotation list is an array object of its own.
    page.Annots = pdf.make_indirect(Array([field, check, link]))
    pdf.Root.AcroForm = Dictionary(Fields=[field, check], DA=String("/Helv 0 Tf 0 g"))
    return pdf

def actions():
    pdf = base()
    pdf.Root.OpenAction = Array([pdf.pages[1].obj, Name.Fit])
    pdf.Root.AA = Dictionary(WC=pdf.make_indirect(Dictionary(S=Name.Named, N=Name.FirstPage)))
    pdf.pages[0].obj.AA = Dictionary(O=Dictionary(S=Name.Named, N=Name.NextPage))
    return pdf

made = {"javascript": javascript, "attachments": attachments, "form": form, "actions": actions}
names = []
for name, make in made.items():
    make().save(os.path.join(out, name + ".pdf"), static_id=True)
    make().save(os.path.join(out, name + "-objstm.pdf"), static_id=True,
                object_stream_mode=pikepdf.ObjectStreamMode.generate)
    names += [name, name + "-objstm"]

# An incremental update that reuses object numbers with higher generation
# numbers: the first page's contents come back as generation 1, the catalog
# as generation 2 (with a JavaScript open action), and every reference says
# so. A copy that wrote them all as generation 0 would lose the page text.
def incremental():
    path = os.path.join(out, "incremental-base.pdf")
    base().save(path, static_id=True)
    data = open(path, "rb").read()
    pdf = Pdf.open(path)
    page = pdf.pages[0].obj
    pnum = page.objgen[0]
    cnum = page.Contents.objgen[0]
    rnum = pdf.Root.objgen[0]
    size = int(pdf.trailer.Size)
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    page_text = page.unparse(resolved=True).decode("latin-1")
    page_text = page_text.replace("/Contents %d 0 R" % cnum, "/Contents %d 1 R" % cnum)
    assert ("/Contents %d 1 R" % cnum) in page_text
    root_text = pdf.Root.unparse(resolved=True).decode("latin-1")
    root_text = root_text[:-2] + " /OpenAction %d 0 R >>" % size
    pdf.close()
    content = b"BT /F1 24 Tf 72 650 Td (Updated page text) Tj ET"
    upd = bytearray(data)
    if not upd.endswith(b"\n"):
        upd += b"\n"
    offs = {}
    offs[cnum] = len(upd)
    upd += b"%d 1 obj\n<< /Length %d >>\nstream\n" % (cnum, len(content)) + content + b"\nendstream\nendobj\n"
    offs[pnum] = len(upd)
    upd += b"%d 0 obj\n" % pnum + page_text.encode("latin-1") + b"\nendobj\n"
    offs[rnum] = len(upd)
    upd += b"%d 2 obj\n" % rnum + root_text.encode("latin-1") + b"\nendobj\n"
    offs[size] = len(upd)
    upd += b"%d 0 obj\n<< /S /JavaScript /JS (app.alert\\('updated'\\);) >>\nendobj\n" % size
    xref = len(upd)
    upd += b"xref\n0 1\n0000000000 65535 f \n"
    gens = {cnum: 1, pnum: 0, rnum: 2, size: 0}
    for n in sorted(offs):
        upd += b"%d 1\n%010d %05d n \n" % (n, offs[n], gens[n])
    upd += b"trailer\n<< /Size %d /Root %d 2 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size + 1, rnum, prev, xref)
    open(os.path.join(out, "incremental.pdf"), "wb").write(bytes(upd))
    os.remove(path)

incremental()
names.append("incremental")
print("\n".join(names))
)PY";

// The fixture names, made once per test program; empty when the producer
// is missing.
std::vector<std::string> fixtures(std::string *dir_out)
{
    // Both statics outlive the call, so later tests get the same directory and names without
    // running the generator again.
    static std::string dir;
    static std::vector<std::string> names;
    // An empty list doubles as "not made yet". After a failed run it stays empty, so the next call
    // tries again and reports the failure again.
    if (names.empty()) {
        dir = fx::temp_path("readers");
        std::string script = fx::write_temp("make_fixtures.py", generator);
        // The script only saves into the directory and does not create it, so mkdir must come
        // first. The && makes a failed mkdir show up in r.status as well.
        fx::command_result r = fx::run_command("mkdir -p " + fx::shell_arg(dir) + " && /usr/bin/python3 " +
                                               fx::shell_arg(script) + " " + fx::shell_arg(dir));
        // ADD_FAILURE does not leave the function, so the caller still gets an empty list. Callers
        // that need the files check the count themselves.
        if (r.status != 0)
            ADD_FAILURE() << "fixture generator failed:\n" << r.out;
        else {
            // Every non-empty output line becomes a fixture name, so the script must print nothing
            // but names. It prints them after the last file is written, so a listed name has its
            // file.
            std::istringstream lines(r.out);
            for (std::string line; std::getline(lines, line);)
                if (!line.empty())
                    names.push_back(line);
        }
    }
    *dir_out = dir;
    return names;
}

// Picks the number out of pdfinfo's report. The result is -1 when there is no "Pages:" line, and
// callers must rule that out before comparing two counts.
int page_count(const std::string &path)
{
    fx::command_result r = fx::run_command("pdfinfo " + fx::shell_arg(path));
    size_t p = r.out.find("Pages:");
    // The 6 skips "Pages:" itself, and atoi passes over the padding after it, so "Pages:   2"
    // gives 2.
    return p == std::string::npos ? -1 : atoi(r.out.c_str() + p + 6);
}

// The page text with pdftotext's messages: a complaint about the output
// that the input did not draw is a difference too.
std::string page_text(const std::string &path)
{
    // The final "-" sends the text to standard output instead of a file beside the PDF. The exit
    // status is not looked at, so a failed run shows only through its output.
    return fx::run_command("pdftotext " + fx::shell_arg(path) + " -").out;
}

// The page-text lines that the fixtures draw (a form adds its field value,
// which a run that removes forms takes away).
std::vector<std::string> drawn_lines(const std::string &text)
{
    // The leading space in the pattern matters little to the fixtures but decides what is kept:
    // "Page 1 text" and "Updated page text" match, while the form's "value" does not. New fixtures
    // must draw lines containing " text" or the full-mode comparison will not see them.
    std::vector<std::string> keep;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" text") != std::string::npos)
            keep.push_back(line);
    return keep;
}

// The pikepdf fixtures plus each one rewritten by mutool.
std::vector<std::string> all_inputs()
{
    // The rewritten copies go into the shared directory but not into the list of names, so
    // fixtures() still returns only what the generator made.
    std::string dir;
    std::vector<std::string> names = fixtures(&dir);
    std::vector<std::string> paths;
    for (const auto &n : names) {
        std::string in = dir + "/" + n + ".pdf";
        paths.push_back(in);
        std::string m = dir + "/mutool-" + n + ".pdf";
        // A copy that already exists is reused. With -gg mutool drops unreferenced objects and
        // compacts the cross-reference table, so object numbers can differ from the first
        // producer's. If mutool fails the path is left out, and the caller's count check notices.
        if (fx::file_exists(m) ||
            fx::run_command("mutool clean -gg " + fx::shell_arg(in) + " " + fx::shell_arg(m)).status == 0)
            paths.push_back(m);
    }
    return paths;
}

// rfind with position 0 can match only at the start, so it tests the prefix without searching the
// rest. It lets "form" and "form-objstm" share one expectation.
bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

TEST(Readers, FixturesCarryWhatTheyShould)
{
    NEED_READERS("qpdf", "pdfinfo", "pdftotext", "mutool", "pikepdf");
    std::string dir;
    std::vector<std::string> names = fixtures(&dir);
    // Four makers saved in two forms each, plus the incremental file: 4 * 2 + 1 = 9.
    ASSERT_GE(names.size(), 9u);
    // Each fixture holds the content its name promises, so a clean scan
    // after a run means the run removed it.
    for (const auto &n : names) {
        std::string path = dir + "/" + n + ".pdf";
        const char *r = quarlen_scan(path.c_str());
        ASSERT_NE(r, nullptr) << n << ": " << quarlen_last_error();
        std::string report = r;
        // The form counts here because its check box carries a JavaScript keystroke action. The
        // "actions" files hold only named actions and a destination, so they must report false.
        bool js = starts_with(n, "javascript") || starts_with(n, "form") || n == "incremental";
        EXPECT_EQ(report.find("\"javascript\":true") != std::string::npos, js) << n << report;
        // The report gives a count, so the test looks for the absence of ":0" rather than for a
        // particular number. The same is done for auto_actions below.
        bool files = starts_with(n, "attachments");
        EXPECT_EQ(report.find("\"embedded_files\":0") == std::string::npos, files) << n << report;
        bool forms = starts_with(n, "form");
        EXPECT_EQ(report.find("\"forms\":true") != std::string::npos, forms) << n << report;
        // The form is left out on purpose of the expectation: its check box has an AA entry, yet
        // the scan must report auto_actions as 0 for it.
        bool actions = starts_with(n, "actions") || starts_with(n, "javascript") || n == "incremental";
        EXPECT_EQ(report.find("\"auto_actions\":0") == std::string::npos, actions) << n << report;
        EXPECT_EQ(fx::qpdf_problems(path), 0) << n;
    }
}

TEST(Readers, EveryModeKeepsTheDocumentReadable)
{
    NEED_READERS("qpdf", "pdfinfo", "pdftotext", "mutool", "pikepdf");
    std::vector<std::string> inputs = all_inputs();
    // Nine fixtures and nine mutool copies. A single failed rewrite makes the count 17 and stops
    // the test instead of quietly narrowing it.
    ASSERT_GE(inputs.size(), 18u);
    struct mode_case {
        const char *name;
        int (*fn)(const char *, const char *);
        // Selects the text comparison and also whether the output is scanned, since the
        // single-purpose modes may leave other active content in place.
        bool removes_forms;
    };
    const mode_case modes[] = {
        {"full", quarlen_full, true},
        {"remove_js", quarlen_remove_js, false},
        {"remove_attachments", quarlen_remove_attachments, false},
        {"remove_actions", quarlen_remove_actions, false},
    };
    for (const auto &in : inputs) {
        // The input is measured once, before the modes run, so all four are held to the same
        // figures.
        int in_problems = fx::qpdf_problems(in);
        int in_pages = page_count(in);
        std::string in_text = page_text(in);
        // Without this, a file that pdfinfo cannot read would give -1 for input and output alike,
        // and the page counts would agree.
        ASSERT_GT(in_pages, 0) << in;
        for (const auto &m : modes) {
            std::string out = fx::temp_path(std::string(m.name) + ".pdf");
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << in << ": " << quarlen_last_error();
            std::string what = in + " under " + m.name;
            // Compared with the input's figure rather than with 0, because a rewritten input may
            // already have problems of its own.
            EXPECT_LE(fx::qpdf_problems(out), in_problems) << what;
            EXPECT_EQ(page_count(out), in_pages) << what;
            std::string out_text = page_text(out);
            if (m.removes_forms) {
                // For the form, "value" disappears from the output text, so only the drawn page
                // lines can be expected to agree.
                EXPECT_EQ(drawn_lines(out_text), drawn_lines(in_text)) << what;
            } else {
                // These modes keep forms, so the whole text must agree, field values and tool
                // messages included.
                EXPECT_EQ(out_text, in_text) << what;
            }
            if (m.removes_forms) {
                const char *r = quarlen_scan(out.c_str());
                ASSERT_NE(r, nullptr) << what;
                // An exact string comparison: key order and spacing count, so a new key in the
                // report means changing clean_report too.
                EXPECT_STREQ(r, clean_report) << what;
            }
        }
    }
}

TEST(Readers, IncrementalUpdateKeepsItsGenerationNumbers)
{
    NEED_READERS("qpdf", "pdfinfo", "pdftotext", "mutool", "pikepdf");
    std::string dir;
    fixtures(&dir);
    std::string in = dir + "/incremental.pdf";
    std::string out = fx::temp_path("incremental-out.pdf");
    // The JavaScript open action hangs off the generation-2 catalog, so this mode has something to
    // remove while the generation numbers must survive.
    ASSERT_EQ(quarlen_remove_js(in.c_str(), out.c_str()), 1) << quarlen_last_error();
    // The updated page text is drawn from the generation-1 contents, which
    // only a reference that names generation 1 reaches.
    EXPECT_NE(page_text(out).find("Updated page text"), std::string::npos);
    std::string bytes = fx::read_file(out);
    // The contents string is 48 bytes long. The writer takes out the old Length and appends its
    // own before ">>", which leaves two spaces after "<<", so this matches the writer's form and
    // not the input's "<< /Length 48 >>".
    EXPECT_NE(bytes.find(" 1 obj\n<<  /Length 48>>"), std::string::npos);
    // Matches only when /Root is the last trailer entry, so an /Info entry written after it would
    // make this fail.
    EXPECT_NE(bytes.find(" 2 R >>\nstartxref\n"), std::string::npos); // /Root n 2 R
    EXPECT_EQ(fx::qpdf_problems(out), 0);
    // The catalog is reached through the trailer's generation-2 reference.
    fx::command_result root = fx::run_command("qpdf --show-object=trailer " + fx::shell_arg(out));
    EXPECT_NE(root.out.find(" 2 R"), std::string::npos) << root.out;
    fx::command_result pages = fx::run_command("qpdf --show-npages " + fx::shell_arg(out));
    // The update replaces the first page's object and adds no page, so the count stays at the two
    // that base() makes. The comparison covers the whole output, so an extra message fails it too.
    EXPECT_EQ(pages.out, "2\n");
}
