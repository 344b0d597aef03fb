// Files whose active content a reader finds where a one-definition-per-
// number reading does not: a newer definition of the catalog in an object
// stream, an older or dead definition that shadows the one the
// cross-reference data name, file specifications known only by their /EF,
// an inline embedded-files tree with kids, an object stream whose Flate
// data are cut short. For each the scan must report what a reader could
// find, and after every mode the output, read by independent readers
// (pikepdf walking what the trailer reaches, pdftotext, qpdf --check), must
// hold none of what that mode removes, with its pages and their text as
// they were and no more qpdf findings than the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "readers.h"
#include "quarlen.h"

namespace {

using objects = std::vector<std::pair<int64_t, std::string>>;

// ---- the files ---------------------------------------------------------------

const std::string js_action = "<< /S /JavaScript /JS (app.alert\\(1\\);) >>";
const std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string page_head =
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 20 0 R"
    " /Resources << /Font << /F1 21 0 R >> >>";
// The page's drawing and its font, objects 20 and 21 of every file.
const objects drawing = {
    {20, fx::stream_body("", "BT /F1 24 Tf 72 700 Td (Page one text) Tj ET")},
    {21, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
// An embedded file's bytes, which no output of attachments may hold.
const std::string payload = "MZ-payload-of-a.exe";
const std::string untyped_file = fx::stream_body("", payload);

objects with_drawing(objects o)
{
    o.insert(o.end(), drawing.begin(), drawing.end());
    return o;
}

// Where the last startxref of a file points.
int64_t last_xref(const std::string &f)
{
    size_t at = f.rfind("startxref");
    return at == std::string::npos ? 0 : atoll(f.c_str() + at + 9);
}

// One big-endian field of a cross-reference stream row.
void put_be(std::string *rows, int64_t v, int width)
{
    for (int s = 8 * (width - 1); s >= 0; s -= 8)
        *rows += (char)((v >> s) & 0xff);
}

// How an object stream's data are written.
enum class packing { plain, flate, flate_cut };

// Appends to base (a whole file, or "" for a new one) the plain objects,
// an object stream (number stm) holding the members, and a cross-reference
// stream naming exactly these, with /Prev to base's when there is one.
std::string with_xref_stream(std::string out, const objects &plain, const objects &members,
                             int64_t stm, packing how)
{
    const bool update = !out.empty();
    if (!update)
        out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    int64_t prev = update ? last_xref(out) : -1;
    struct row {
        int64_t num;
        int type;
        int64_t a, b;
    };
    std::vector<row> rows;
    for (const auto &o : plain) {
        rows.push_back({o.first, 1, (int64_t)out.size(), 0});
        out += fx::obj(o.first, o.second);
    }
    if (!members.empty()) {
        std::string head, body;
        for (size_t i = 0; i < members.size(); i++) {
            head += std::to_string(members[i].first) + " " + std::to_string(body.size()) + " ";
            rows.push_back({members[i].first, 2, stm, (int64_t)i});
            body += members[i].second + "\n";
        }
        std::string data = head + body, dict =
            "/Type /ObjStm /N " + std::to_string(members.size()) + " /First " + std::to_string(head.size());
        if (how != packing::plain) {
            // Cut: the last member, a long comment-free filler, loses its
            // end with the final block; the members before it decode whole.
            data = fx::deflate(data);
            if (how == packing::flate_cut)
                data.resize(data.size() - 12);
            dict += " /Filter /FlateDecode";
        }
        rows.push_back({stm, 1, (int64_t)out.size(), 0});
        out += fx::obj(stm, fx::stream_body(dict, data));
    }
    int64_t xs = stm + 1, size = xs + 1;
    rows.push_back({xs, 1, (int64_t)out.size(), 0});
    if (!update)
        rows.push_back({0, 0, 0, 65535});
    std::sort(rows.begin(), rows.end(), [](const row &x, const row &y) { return x.num < y.num; });
    std::string index, bytes;
    for (const row &r : rows) {
        index += " " + std::to_string(r.num) + " 1";
        bytes += (char)r.type;
        put_be(&bytes, r.a, 4);
        put_be(&bytes, r.b, 2);
    }
    size_t at = out.size();
    std::string dict = "/Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" + index +
                       " ] /Root 1 0 R";
    if (prev >= 0)
        dict += " /Prev " + std::to_string(prev);
    out += fx::obj(xs, fx::stream_body(dict, bytes));
    out += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return out;
}

// Appends a classic incremental update: the objects, a cross-reference
// section naming each, a trailer with /Prev to base's.
std::string classic_update(std::string out, const objects &objs)
{
    int64_t prev = last_xref(out);
    std::string xref;
    std::vector<std::pair<int64_t, size_t>> at;
    for (const auto &o : objs) {
        at.push_back({o.first, out.size()});
        out += fx::obj(o.first, o.second);
    }
    size_t x = out.size();
    out += "xref\n";
    for (const auto &a : at) {
        char line[64];
        snprintf(line, sizeof line, "%lld 1\n%010zu 00000 n \n", (long long)a.first, a.second);
        out += line;
    }
    out += "trailer\n<< /Root 1 0 R /Size 22 /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
           std::to_string(x) + "\n%%EOF\n";
    return out;
}

// A member that Flate cannot shrink to nothing, so that a cut into its
// data's end falls inside it: a long name of letters that look random,
// of which every prefix is a name still.
std::string filler()
{
    std::string f = "/";
    uint32_t x = 12345;
    for (int i = 0; i < 3000; i++) {
        x = x * 1103515245u + 12345u;
        f += (char)('a' + (x >> 16) % 26);
    }
    return f;
}

struct defs_case {
    const char *name;
    std::string file;
    const char *report;
    // qpdf findings the output may have beyond the input's: where the
    // definition written (the one selection keeps, as it always has) is
    // one no reader uses, copied as its bytes stand.
    int qpdf_slack = 0;
};

const char *js_open = "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}";
const char *one_file = "{\"javascript\":false,\"embedded_files\":1,\"auto_actions\":0,\"forms\":false}";

std::vector<defs_case> cases()
{
    std::vector<defs_case> t;
    const std::string plain_doc =
        fx::pdf(with_drawing({{1, catalog + " >>"}, {2, pages}, {3, page_head + " >>"}}),
                "<< /Root 1 0 R /Size 22 >>");
    // Every definition of a number is judged.
    t.push_back({"an update's catalog in an object stream opens with JavaScript",
                 with_xref_stream(plain_doc, {},
                                  {{1, catalog + " /OpenAction 4 0 R >>"}, {4, js_action}}, 30,
                                  packing::plain),
                 js_open});
    t.push_back({"an update's page in an object stream has JavaScript automatic actions",
                 with_xref_stream(plain_doc, {},
                                  {{3, page_head + " /AA << /O 4 0 R >> >>"}, {4, js_action}}, 30,
                                  packing::flate),
                 js_open});
    t.push_back({"an update's annotation in an object stream is a file attachment",
                 with_xref_stream(
                     fx::pdf(with_drawing({{1, catalog + " >>"}, {2, pages},
                                           {3, page_head + " /Annots [5 0 R] >>"},
                                           {5, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>"}}),
                             "<< /Root 1 0 R /Size 22 >>"),
                     {{7, untyped_file}},
                     {{5, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 6 0 R >>"},
                      {6, "<< /F (a.exe) /UF (a.exe) /EF << /F 7 0 R >> >>"}},
                     30, packing::plain),
                 one_file});
    t.push_back({"an update's action in an object stream is JavaScript",
                 with_xref_stream(
                     fx::pdf(with_drawing({{1, catalog + " /OpenAction 4 0 R >>"}, {2, pages},
                                           {3, page_head + " >>"}, {4, "<< /S /Named /N /FirstPage >>"}}),
                             "<< /Root 1 0 R /Size 22 >>"),
                     {}, {{4, js_action}}, 30, packing::plain),
                 js_open});
    const std::string js_doc = fx::pdf(
        with_drawing({{1, catalog + " /OpenAction 4 0 R >>"}, {2, pages}, {3, page_head + " >>"}, {4, js_action}}),
        "<< /Root 1 0 R /Size 22 >>");
    t.push_back({"a dead catalog after %%EOF shadows the real one",
                 js_doc + fx::obj(1, catalog + " >>"), js_open});
    // (With an endobj in the string the report is the same, but the Info
    // dictionary's body ends at that endobj and is written cut.)
    t.push_back({"a dead catalog inside the Info dictionary's string shadows the real one",
                 fx::pdf(with_drawing({{1, catalog + " /OpenAction 4 0 R >>"}, {2, pages}, {3, page_head + " >>"},
                                       {4, js_action},
                                       {5, "<< /Title (1 0 obj << /Type /Catalog /Pages 2 0 R >>) >>"}}),
                         "<< /Root 1 0 R /Info 5 0 R /Size 22 >>"),
                 js_open, 1});
    // An earlier definition that an update replaced: a reader that follows
    // the cross-reference data does not run it, one that rebuilds them may;
    // the report errs towards it.
    t.push_back({"an update removed the open action: the old catalog still counts",
                 classic_update(js_doc, {{1, catalog + " >>"}}), js_open});
    // An /EF makes a file specification, whatever its /Type.
    t.push_back({"a page's /AF names an untyped file specification",
                 fx::pdf(with_drawing({{1, catalog + " >>"}, {2, pages}, {3, page_head + " /AF [6 0 R] >>"},
                                       {6, "<< /F (a.exe) /UF (a.exe) /EF << /F 7 0 R >> >>"},
                                       {7, untyped_file}}),
                         "<< /Root 1 0 R /Size 22 >>"),
                 one_file});
    t.push_back({"a file attachment's untyped file specification and stream",
                 fx::pdf(with_drawing({{1, catalog + " >>"}, {2, pages}, {3, page_head + " /Annots [5 0 R] >>"},
                                       {5, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 6 0 R >>"},
                                       {6, "<< /F (a.exe) /UF (a.exe) /EF << /F 7 0 R >> >>"},
                                       {7, untyped_file}}),
                         "<< /Root 1 0 R /Size 22 >>"),
                 one_file});
    t.push_back({"an inline embedded-files tree with kids in the catalog",
                 fx::pdf(with_drawing({{1, catalog + " /Names << /EmbeddedFiles << /Kids [8 0 R] >> >> >>"},
                                       {2, pages}, {3, page_head + " >>"},
                                       {8, "<< /Names [(a.exe) 6 0 R (b.exe) 9 0 R] >>"},
                                       {6, "<< /F (a.exe) /UF (a.exe) /EF << /F 7 0 R >> >>"},
                                       {7, untyped_file},
                                       {9, "<< /F (b.exe) /EF 10 0 R >>"},
                                       {10, "<< /F 11 0 R >>"},
                                       {11, untyped_file}}),
                         "<< /Root 1 0 R /Size 22 >>"),
                 "{\"javascript\":false,\"embedded_files\":2,\"auto_actions\":0,\"forms\":false}"});
    // Flate data cut short: readers use the members decoded before the cut.
    t.push_back({"an object stream whose Flate data are cut short",
                 with_xref_stream("", with_drawing({{2, pages}, {3, page_head + " >>"}}),
                                  {{1, catalog + " /OpenAction 4 0 R >>"},
                                   {4, js_action},
                                   {5, filler()}},
                                  30, packing::flate_cut),
                 js_open});
    return t;
}

} // namespace

TEST(Definitions, ReportedAndRemovedAsReadersSeeThem)
{
    NEED_READERS("qpdf", "pdftotext", "pikepdf");
    int n = 0;
    for (const defs_case &c : cases()) {
        SCOPED_TRACE(c.name);
        std::string in = fx::write_temp("defs" + std::to_string(n++) + ".pdf", c.file);
        std::vector<std::string> before = fx::walk(in);
        ASSERT_FALSE(before.empty());
        ASSERT_NE(before[0].rfind("error:", 0), 0u) << before[0];
        ASSERT_EQ(before[0], "pages: 1");
        const char *report = quarlen_scan(in.c_str());
        ASSERT_NE(report, nullptr) << quarlen_last_error();
        EXPECT_EQ(std::string(report), c.report) << fx::joined(before);
        const int in_problems = fx::qpdf_problems(in);
        const std::string in_text = fx::page_text(in);
        ASSERT_NE(in_text.find("Page one text"), std::string::npos);
        for (const fx::mode_run &m : fx::modes()) {
            SCOPED_TRACE(m.name);
            std::string out = fx::temp_path(std::string("defs_out_") + m.name + ".pdf");
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << quarlen_last_error();
            std::vector<std::string> after = fx::walk(out);
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(after[0], "pages: 1") << fx::joined(after);
            for (const std::string &kind : m.kinds)
                EXPECT_FALSE(fx::holds_kind(after, kind)) << "the output still holds " << kind << ":\n"
                                                          << fx::joined(after);
            EXPECT_LE(fx::qpdf_problems(out), in_problems + c.qpdf_slack);
            EXPECT_EQ(fx::page_text(out), in_text);
            // No embedded file's bytes are left behind, reached or not.
            if (m.kinds.size() > 1 || m.kinds[0] == "attachments") {
                EXPECT_EQ(fx::read_file(out).find(payload), std::string::npos);
            }
            // And the output, scanned, is clean of the mode's kinds.
            const char *again = quarlen_scan(out.c_str());
            ASSERT_NE(again, nullptr);
            std::string r = again;
            const std::pair<const char *, const char *> clean_of[] = {
                {"js", "\"javascript\":false"},
                {"attachments", "\"embedded_files\":0"},
                {"actions", "\"auto_actions\":0"},
                {"forms", "\"forms\":false"}};
            for (const std::string &kind : m.kinds)
                for (const auto &k : clean_of)
                    if (kind == k.first) {
                        EXPECT_NE(r.find(k.second), std::string::npos) << r;
                    }
        }
    }
}
