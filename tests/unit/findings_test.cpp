// The report of findings: what each finding says (its kind, trigger, action
// type, name, place) for each way the scan counts, and that the findings of
// any file add up to its scan report, over built cases, the examples, the
// test data and a sample of the real documents on this machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/buffers.h"
#include "quarlen.h"
#include "base/base.h"
#include "base/base_testing.h"
#include "fixture.h"
#include "load/load.h"
#include "scan/scan.h"

using namespace quarlen;

namespace {

using objlist = std::vector<std::pair<int64_t, std::string>>;

struct sink {
    findings f;
    explicit sink(const doc *d) { findings_init(&f, d); }
    ~sink() { findings_free(&f); }
};

// The counts the findings add up to, the flags set by any finding of
// theirs, as the scan saturates its counts.
scan_counts summed(const findings &f)
{
    int64_t sum[fk_kinds];
    memcpy(sum, f.omitted, sizeof sum);
    for (int32_t i = 0; i < f.items.count; i++) {
        EXPECT_GT(f.items.items[i].count, 0);
        sum[f.items.items[i].kind] += f.items.items[i].count;
    }
    auto cap = [](int64_t v) { return (int32_t)std::min<int64_t>(v, INT32_MAX); };
    return {sum[fk_javascript] > 0, cap(sum[fk_embedded_file]), cap(sum[fk_auto_action]), sum[fk_form] > 0};
}

void expect_same(const scan_counts &a, const scan_counts &b, const std::string &what)
{
    EXPECT_EQ(a.javascript, b.javascript) << what;
    EXPECT_EQ(a.embedded_files, b.embedded_files) << what;
    EXPECT_EQ(a.auto_actions, b.auto_actions) << what;
    EXPECT_EQ(a.forms, b.forms) << what;
}

// The scan with a sink reports what the plain scan does, and its findings
// add up to it.
void check_sums(const doc *d, const std::string &what)
{
    scan_counts plain, told;
    scan_document(d, &plain);
    sink s(d);
    scan_explain(d, &told, &s.f);
    expect_same(plain, told, what + ": the report with findings");
    expect_same(plain, summed(s.f), what + ": the sum of the findings");
}

// One finding as a line, the fields that matter here.
std::string line(const finding &x)
{
    static const char *const kinds[] = {"js", "file", "action", "form", "media"};
    static const char *const triggers[] = {"open", "doc_aa", "page_aa", "annot", "names", "af", "acroform", "object"};
    std::string s = std::string(kinds[x.kind]) + " " + triggers[x.trigger];
    if (x.key[0])
        s += " /" + std::string(x.key);
    if (x.action[0])
        s += " " + std::string(x.action);
    if (x.name[0])
        s += " '" + std::string(x.name) + "'";
    if (x.xfa)
        s += " xfa";
    if (x.object > 0)
        s += " obj " + std::to_string(x.object);
    if (x.page >= 0)
        s += " page " + std::to_string(x.page);
    if (x.count != 1)
        s += " x" + std::to_string(x.count);
    if (x.again)
        s += " again";
    if (x.aside)
        s += " aside";
    return s;
}

std::vector<std::string> lines_of(const std::string &bytes)
{
    doc d;
    EXPECT_EQ(fx::load_bytes(bytes, &d), 0);
    doc_guard g(&d);
    check_sums(&d, "built case");
    sink s(&d);
    scan_counts c;
    scan_explain(&d, &c, &s.f);
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.f.items.count; i++)
        out.push_back(line(s.f.items.items[i]));
    return out;
}

struct finding_case {
    const char *what;
    std::string bytes;
    std::vector<std::string> want;
};

std::string two_pages(const std::string &page_extra, const objlist &more)
{
    objlist objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"},
                    {3, "<< /Type /Page /Parent 2 0 R" + page_extra + " >>"}};
    objs.insert(objs.end(), more.begin(), more.end());
    return fx::pdf(objs);
}

} // namespace

TEST(Findings, EachWayOfCountingSaysWhatAndWhere)
{
    const finding_case cases[] = {
        {"a clean file has none", fx::simple_doc(), {}},
        {"an open action that goes to the first page",
         fx::simple_doc(" /OpenAction [3 0 R /Fit]"), {"action open destination obj 1"}},
        {"an open action by reference, an explicit go-to",
         fx::simple_doc(" /OpenAction 5 0 R", "", {{5, "<< /S /GoTo /D [3 0 R /Fit] >>"}}),
         {"action open GoTo obj 1"}},
        {"an open action referring to a destination array",
         fx::simple_doc(" /OpenAction 5 0 R", "", {{5, "[3 0 R /Fit]"}}), {"action open destination obj 1"}},
        {"an open action that launches, its type written with escapes",
         fx::simple_doc(" /OpenAction << /S /L#61unch /F (calc.exe) >>"), {"action open Launch obj 1"}},
        {"a reader takes the last of a repeated open action",
         fx::simple_doc(" /OpenAction [3 0 R /Fit] /OpenAction << /S /URI /URI (http://x) >>"),
         {"action open URI obj 1"}},
        {"JavaScript run on open is an action and JavaScript",
         fx::simple_doc(" /OpenAction << /S /JavaScript /JS (app.alert(1)) >>"),
         {"action open JavaScript obj 1", "js open obj 1"}},
        {"each entry of the catalog's and a page's /AA, with its trigger",
         fx::simple_doc(" /AA << /WC 7 0 R /WP << /S /SubmitForm /F (http://x) >> >>", " /AA 8 0 R",
                        {{7, "<< /S /Named /N /Print >>"}, {8, "<< /O << /S /URI /URI (u) >> /C 9 0 R >>"},
                         {9, "<< /S /JavaScript /JS (x) >>"}}),
         {"action doc_aa /WC Named obj 1", "action doc_aa /WP SubmitForm obj 1", "action page_aa /O URI obj 3 page 0",
          "action page_aa /C JavaScript obj 3 page 0", "js object obj 9"}},
        {"a page listed twice adds its actions again",
         two_pages(" /AA << /O << /S /Launch /F (x) >> >>", {}),
         {"action page_aa /O Launch obj 3 page 0", "action page_aa obj 3 page 1 again"}},
        {"files of the name tree by name, a UTF-16 one too, and an attachment's",
         fx::simple_doc(" /Names << /EmbeddedFiles << /Names [(a.txt) 5 0 R <FEFF00E9002E0074> 6 0 R] >> >>",
                        " /Annots [7 0 R]",
                        {{5, "<< /Type /Filespec /F (a.txt) >>"}, {6, "<< /Type /Filespec >>"},
                         {7, "<< /Type /Annot /Subtype /FileAttachment /FS 8 0 R >>"},
                         {8, "<< /Type /Filespec /F (old.doc) /UF (n\\351w.doc) >>"}}),
         {"file names 'a.txt' obj 5", "file names '\xc3\xa9.t' obj 6", "file annot 'n\xc3\xa9w.doc' obj 8 page 0"}},
        {"an attachment with an inline file specification",
         fx::simple_doc("", " /Annots [<< /Subtype /FileAttachment /FS << /F (x.exe) >> >>]"),
         {"file annot 'x.exe' page 0"}},
        {"associated files",
         fx::simple_doc(" /AF [5 0 R]", "", {{5, "<< /Type /Filespec /UF (data.csv) >>"}}),
         {"file af 'data.csv' obj 5"}},
        {"a form with XFA, its widget, JavaScript in a link and a rich-media player",
         fx::simple_doc(" /AcroForm << /Fields [] /XFA 9 0 R >>", " /Annots [5 0 R 6 0 R 7 0 R]",
                        {{5, "<< /Type /Annot /Subtype /Widget >>"},
                         {6, "<< /Type /Annot /Subtype /Link /A << /S /JavaScript /JS (x) >> >>"},
                         {7, "<< /Type /Annot /Subtype /RichMedia >>"}}),
         {"form acroform xfa obj 1", "form annot obj 5 page 0", "js annot obj 6 page 0", "media annot obj 7 page 0"}},
        {"what only the sweep over every object finds",
         fx::simple_doc("", "", {{5, "<< /S /JavaScript /JS (x) >>"}, {6, "<< /Type /EmbeddedFile >>"}}),
         {"js object obj 5", "file object obj 6"}},
    };
    for (const finding_case &c : cases)
        EXPECT_EQ(lines_of(c.bytes), c.want) << c.what;
}

// An incremental update that copies the catalog with its open action counts
// it once: the definition set aside adds only what it shows beyond the one
// a reader takes.
TEST(Findings, SetAsideDefinitionsAddOnlyWhatTheyShowBeyond)
{
    const std::string base = fx::simple_doc(" /OpenAction [3 0 R /Fit] /AA << /WC 5 0 R >>", "",
                                            {{5, "<< /S /Named /N /Print >>"}});
    const std::string update = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /Launch /F (x) >> "
                               "/AA << /WC 5 0 R /WS 5 0 R /DS 5 0 R >> >>\nendobj\n";
    doc d;
    ASSERT_EQ(fx::load_bytes(base + update, &d), 0);
    doc_guard g(&d);
    check_sums(&d, "update");
    sink s(&d);
    scan_counts c;
    scan_explain(&d, &c, &s.f);
    EXPECT_EQ(c.auto_actions, 4);
}

// A file of more findings than the sink holds lists the first ones and
// counts the rest in omitted; the sums still hold.
TEST(Findings, ManyFindingsAreBoundedAndStillAddUp)
{
    std::string annots;
    objlist more;
    for (int i = 0; i < 5000; i++) {
        annots += std::to_string(10 + i) + " 0 R ";
        more.push_back({10 + i, "<< /Subtype /FileAttachment /FS << /F (f" + std::to_string(i) + ") >> >>"});
    }
    doc d;
    ASSERT_EQ(fx::load_bytes(fx::simple_doc("", " /Annots [" + annots + "]", more), &d), 0);
    doc_guard g(&d);
    check_sums(&d, "5000 attachments");
    sink s(&d);
    scan_counts c;
    scan_explain(&d, &c, &s.f);
    EXPECT_EQ(s.f.items.count, max_findings);
    EXPECT_EQ(s.f.omitted[fk_embedded_file], 5000 - max_findings);
}

// Every file within reach: the examples, the test data, and a fixed sample
// of the real documents installed here (every k-th of their sorted list).
TEST(Findings, AddUpOverRealFiles)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    auto add_tree = [&](const fs::path &root, std::vector<std::string> &into) {
        std::error_code ec;
        if (!fs::is_directory(root, ec))
            return;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && it->path().extension() == ".pdf")
                into.push_back(it->path().string());
    };
    add_tree(fs::path(QUARLEN_SOURCE_DIR) / "examples", files);
    add_tree(QUARLEN_TEST_DATA, files);
    std::vector<std::string> real;
    add_tree("/usr/share/doc", real);
    std::sort(real.begin(), real.end());
    const size_t step = real.size() / 150 + 1;
    for (size_t i = 0; i < real.size(); i += step)
        files.push_back(real[i]);
    ASSERT_GE(files.size(), 5u);
    for (const std::string &path : files) {
        doc d;
        if (doc_load(path.c_str(), &d) != 0)
            continue; // not a document the scan reports on
        doc_guard g(&d);
        check_sums(&d, path);
    }
}

namespace {

// The report of findings of a built file.
std::string explained(const std::string &bytes)
{
    doc d;
    EXPECT_EQ(fx::load_bytes(bytes, &d), 0);
    doc_guard g(&d);
    const char *r = explain_report(&d, mem_failures());
    return r ? r : "(failed)";
}

// A file whose name tree lists (a.txt) as file specification 4, whose /EF
// names stream 5 with the given dictionary entries and data; more objects
// after.
std::string attached(const std::string &stream_dict, const std::string &data, const objlist &more = {})
{
    objlist objs = {{1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 4 0 R] >> >> >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                    {3, "<< /Type /Page /Parent 2 0 R >>"},
                    {4, "<< /Type /Filespec /F (a.txt) /EF << /F 5 0 R >> >>"},
                    {5, fx::stream_body("/Type /EmbeddedFile " + stream_dict, data)}};
    objs.insert(objs.end(), more.begin(), more.end());
    return fx::pdf(objs);
}

} // namespace

// An embedded file's size is the one a reader would extract: the declared
// /Params /Size where it is sane, else the data decoded, else the data as
// they stand; the decoding stays within a budget of about twice the file.
TEST(Findings, EmbeddedFilesSayTheirSize)
{
    const std::string text(1000, 'a');
    const std::string packed = fx::deflate(text);
    const std::string raw = std::to_string(packed.size());
    struct size_case {
        const char *what;
        std::string bytes;
        const char *want; // the size's fields after "size":
    };
    const size_case cases[] = {
        {"declared size over compressed data", attached("/Filter /FlateDecode /Params << /Size 1000 >>", packed),
         "1000,\"size_from\":\"params\""},
        {"declared size believed as written", attached("/Filter /FlateDecode /Params << /Size 7 >>", packed),
         "7,\"size_from\":\"params\""},
        {"no declared size: decoded", attached("/Filter /FlateDecode", packed),
         "1000,\"size_from\":\"decoded\""},
        {"a chain of filters decoded", attached("/Filter [/ASCIIHexDecode] ", "68656c6c6f>"),
         "5,\"size_from\":\"decoded\""},
        {"unfiltered data and a size that is not theirs", attached("/Params << /Size 999 >>", "hello"),
         "5,\"size_from\":\"decoded\""},
        {"unfiltered data and their own size", attached("/Params << /Size 5 >>", "hello"),
         "5,\"size_from\":\"params\""},
        {"a negative size", attached("/Filter /FlateDecode /Params << /Size -3 >>", packed),
         "1000,\"size_from\":\"decoded\""},
        {"a real number", attached("/Filter /FlateDecode /Params << /Size 1.5 >>", packed),
         "1000,\"size_from\":\"decoded\""},
        {"a reference is no size", attached("/Filter /FlateDecode /Params << /Size 7 0 R >>", packed),
         "1000,\"size_from\":\"decoded\""},
        {"a size past exact numbers", attached("/Filter /FlateDecode /Params << /Size 99999999999999999 >>", packed),
         "1000,\"size_from\":\"decoded\""},
        {"parameters in an object of their own", attached("/Filter /FlateDecode /Params 8 0 R", packed, {{8, "<< /Size 42 >>"}}),
         "42,\"size_from\":\"params\""},
        {"a filter not decoded here: stored length", attached("/Filter /DCTDecode", "\xff\xd8\xff\xd9"),
         "4,\"size_from\":\"length\""},
    };
    for (const size_case &c : cases) {
        const std::string r = explained(c.bytes);
        EXPECT_NE(r.find(std::string("\"name\":\"a.txt\",\"object\":4,\"size\":") + c.want), std::string::npos)
            << c.what << ": " << r;
    }
    // A stream broken off gives what decodes of it, as a reader shows it.
    const std::string broken = explained(attached("/Filter /FlateDecode", packed.substr(0, packed.size() / 2)));
    const size_t at = broken.find("\"size\":");
    ASSERT_NE(at, std::string::npos) << broken;
    const long got = std::stol(broken.substr(at + 7));
    EXPECT_LT(got, 1000) << broken;
    EXPECT_NE(broken.find(",\"size_from\":\"decoded\""), std::string::npos) << broken;

    // Through an annotation's inline file specification, and none where
    // the specification names no stream.
    const std::string annotated = fx::pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 6 0 R] >>"},
         {4, "<< /Type /Annot /Subtype /FileAttachment /FS << /Type /Filespec /F (n.txt) /EF << /F 5 0 R >> >> >>"},
         {5, fx::stream_body("/Type /EmbeddedFile", "twelve bytes")},
         {6, "<< /Type /Annot /Subtype /FileAttachment /FS << /Type /Filespec /F (gone.txt) >> >>"}});
    const std::string r = explained(annotated);
    EXPECT_NE(r.find("\"name\":\"n.txt\",\"object\":4,\"size\":12,\"size_from\":\"decoded\""), std::string::npos) << r;
    EXPECT_NE(r.find("\"name\":\"gone.txt\",\"object\":6,\"page\":0"), std::string::npos) << r;
}

// A small file that decodes to far more than twice itself is given its
// stored length, having cost no more than the budget; and many findings
// naming one large stream decode it once.
TEST(Findings, SizesStayWithinTheDecodingBudget)
{
    const std::string bomb = fx::deflate(std::string(64 << 20, '\0'));
    const std::string r = explained(attached("/Filter /FlateDecode", bomb));
    EXPECT_NE(r.find("\"size\":" + std::to_string(bomb.size()) + ",\"size_from\":\"length\""), std::string::npos)
        << r.substr(0, 400);

    std::string names;
    for (int i = 0; i < 2000; i++)
        names += "(f" + std::to_string(i) + ") 4 0 R ";
    const std::string text(200000, 'x');
    const std::string many = fx::pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + names + "] >> >> >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R >>"},
         {4, "<< /Type /Filespec /F (a.txt) /EF << /F 5 0 R >> >>"},
         {5, fx::stream_body("/Type /EmbeddedFile /Filter /FlateDecode", fx::deflate(text))}});
    const std::string m = explained(many);
    SCOPED_TRACE(m.substr(0, 600));
    size_t decoded = 0;
    for (size_t at = m.find("\"size\":200000,\"size_from\":\"decoded\""); at != std::string::npos;
         at = m.find("\"size\":200000,\"size_from\":\"decoded\"", at + 1))
        decoded++;
    EXPECT_EQ(decoded, 2000u);

    // Data that do not compress: the budget pays for what is decoded, not
    // for the room a first try sets aside, so every one of them is sized.
    objlist objs = {{1, "<< /Type /Catalog /Pages 2 0 R /AF [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                    {3, "<< /Type /Page /Parent 2 0 R >>"}};
    uint32_t seed = 12345;
    for (int i = 0; i < 6; i++) {
        std::string noise(150000, '\0');
        for (char &c : noise)
            c = (char)((seed = seed * 1103515245u + 12345u) >> 24);
        objs.push_back({10 + i, "<< /Type /Filespec /F (n" + std::to_string(i) + ") /EF << /F " +
                                    std::to_string(20 + i) + " 0 R >> >>"});
        objs.push_back({20 + i, fx::stream_body("/Type /EmbeddedFile /Filter /FlateDecode", fx::deflate(noise))});
    }
    const std::string noisy = explained(fx::pdf(objs));
    size_t sized = 0;
    for (size_t at = noisy.find("\"size\":150000,\"size_from\":\"decoded\""); at != std::string::npos;
         at = noisy.find("\"size\":150000,\"size_from\":\"decoded\"", at + 1))
        sized++;
    EXPECT_EQ(sized, 6u) << noisy;
}

// Sizing allocates (the dictionaries read, a buffer to decode into): a
// failed allocation anywhere fails the report, "out of memory", and never
// gives one with a size missing or wrong.
TEST(Findings, SizingUnderFailedAllocationsFailsTheReport)
{
    const std::string packed = fx::deflate(std::string(3000, 'b'));
    const std::string bytes = attached("/Filter /FlateDecode /Params 8 0 R", packed, {{8, "<< /CheckSum <00> >>"}});
    doc d;
    ASSERT_EQ(fx::load_bytes(bytes, &d), 0);
    doc_guard g(&d);
    const char *first = explain_report(&d, mem_failures());
    ASSERT_NE(first, nullptr);
    const std::string want = first;
    ASSERT_NE(want.find("\"size\":3000,\"size_from\":\"decoded\""), std::string::npos) << want;
    int failed = 0;
    for (long n = 1;; n++) {
        mem_fail_at(n);
        const unsigned long before = mem_failures();
        const char *r = explain_report(&d, before);
        const bool reached = mem_fail_reached();
        mem_fail_at(0);
        if (!reached) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(std::string(r), want);
            break;
        }
        EXPECT_EQ(r, nullptr) << "allocation " << n;
        EXPECT_STREQ(quarlen_last_error(), "out of memory") << "allocation " << n;
        failed++;
    }
    EXPECT_GT(failed, 5);
}
