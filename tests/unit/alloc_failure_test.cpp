// Allocation failure: every allocation a call makes is failed in turn, the
// first, then the second, and so on until a call completes without reaching
// the failure. Each call must still end well: a scan gives the very report it
// gives with memory to spare, or fails with a load message or "out of
// memory"; a sanitize run writes the very file it writes with memory to
// spare, or fails with its message and leaves the file at the output path
// exactly as it was, with no temporary file beside it. Nothing may crash; in the sanitizer build
// nothing may leak either.
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/base.h"
#include "base/base_testing.h"
#include "rules/rules.h"
#include "fixture.h"
#include "load/load.h"
#include "quarlen.h"
#include "output/output.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

const char previous[] = "the file that stood here before";
const char no_objects[] = "no PDF objects found \xe2\x80\x94 not a PDF: ";

std::string objstm_body(const std::vector<std::pair<int64_t, std::string>> &members, bool flate)
{
    std::string head, body;
    for (auto &m : members) {
        head += std::to_string(m.first) + " " + std::to_string(body.size()) + " ";
        body += m.second;
    }
    std::string data = head + body;
    std::string dict = " /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                       std::to_string(head.size());
    if (flate)
        return fx::stream_body(dict + " /Filter /FlateDecode", fx::deflate(data));
    return fx::stream_body(dict, data);
}

struct fixture {
    const char *name;
    std::string bytes;
};

// Documents that between them reach every stage of a load and every edit.
std::vector<fixture> fixtures()
{
    std::vector<fixture> f;

    // Catalog actions and forms, a referenced name dictionary with scripts
    // and an embedded-files tree of two levels, /AF, a page with actions and
    // annotations of every kind the edits handle.
    f.push_back({"active", fx::pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 5 0 R /AA << /WC 6 0 R >>"
            " /AcroForm << /Fields [9 0 R] >> /Names 7 0 R /AF [12 0 R] /Collection << >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /AA << /O 6 0 R >> /Annots [8 0 R 9 0 R 10 0 R 11 0 R] >>"},
        {5, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"},
        {6, "<< /S /Launch /F (x) >>"},
        {7, "<< /JavaScript 13 0 R /EmbeddedFiles 14 0 R >>"},
        {8, "<< /Type /Annot /Subtype /FileAttachment /FS 12 0 R >>"},
        {9, "<< /Type /Annot /Subtype /Widget /FT /Tx /A 5 0 R >>"},
        {10, "<< /Type /Annot /Subtype /Link /A << /S /URI /URI (http://x) >> /AA << /E 6 0 R >> >>"},
        {11, "<< /Type /Annot /Subtype /Text /Contents (note) >>"},
        {12, "<< /Type /Filespec /F (a.txt) /EF << /F 17 0 R >> >>"},
        {13, "<< /Names [(s) 5 0 R] >>"},
        {14, "<< /Kids [15 0 R 16 0 R] >>"},
        {15, "<< /Names [(a.txt) 12 0 R (b.txt) << /Type /Filespec >>] >>"},
        {16, "<< /Names [(c.txt) 18 0 R] /Kids [14 0 R] >>"},
        {17, fx::stream_body(" /Type /EmbeddedFile", "attached bytes")},
        {18, "<< /Type /Filespec /F (c.txt) >>"},
    }, "<< /Root 1 0 R /Info 11 0 R >>")});

    // The catalog, the page tree and a page inside a compressed object
    // stream, a second plain one, a member that decodes to far more than
    // eight times its compressed size (so the decoder is retried with a
    // larger block), an indirect stream length and an inline name tree.
    std::string big(200000, ' ');
    f.push_back({"objstm", fx::pdf({
        {1, objstm_body({{2, "<< /Type /Catalog /Pages 3 0 R /Names << /EmbeddedFiles << /Names [(a) 9 0 R] >> >> >>"},
                         {3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"},
                         {4, "<< /Type /Page /Parent 3 0 R /AA << /O 8 0 R >> /Annots [10 0 R] >>"}}, true)},
        {5, "<< /Type /Pages /Kids [6 0 R] /Count 1 >>"},
        {6, "<< /Type /Page /Contents 7 0 R >>"},
        {7, "<< /Length 11 0 R >>\nstream\nq Q\nendstream"},
        {11, "3"},
        {12, objstm_body({{8, "<< /S /JavaScript /JS (x) >>"}, {9, "<< /Type /Filespec >>"}}, false)},
        {13, objstm_body({{10, "<< /Type /Annot /Subtype /Widget" + big + ">>"}}, true)},
    }, "<< /Root 2 0 R >>")});

    // An incremental update that redefines the catalog and a page, so that
    // selection has duplicates to settle; a page tree of three levels.
    std::string base = fx::pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
        {3, "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>"},
        {4, "<< /Type /Page /Annots [7 0 R] >>"},
        {5, "<< /Type /Page >>"},
        {6, "<< /Type /Page /AA << /C 8 0 R >> >>"},
        {7, "<< /Type /Annot /Subtype /Widget >>"},
        {8, "<< /S /JavaScript /JS 9 0 R >>"},
        {9, fx::stream_body("", "this.print();")},
    });
    f.push_back({"update", base + fx::obj(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction [5 0 R /Fit] >>") +
                               fx::obj(5, "<< /Type /Page /Annots [7 0 R] >>") +
                               "trailer\n<< /Root 1 0 R /Prev 9 >>\n%%EOF\n"});

    // An outline whose items hold actions a click runs, inline, by
    // reference and down /Next chains (an escaped name makes a text that is
    // copied to be read); a link with two actions and a rich-media player.
    f.push_back({"outline", fx::pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Annots [10 0 R 11 0 R] >>"},
        {4, "<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>"},
        {5, "<< /Title (a) /Parent 4 0 R /Next 6 0 R /A << /S /GoTo /D [3 0 R /Fit]"
            " /Next [8 0 R << /S /Launch /F (x) >> << /S /Named /N /NextPage >>] >> >>"},
        {6, "<< /T#69tle (b) /Parent 4 0 R /Prev 5 0 R /A 7 0 R >>"},
        {7, "<< /S /GoToR /F (a.pdf) >>"},
        {8, "<< /S /Named /N /NextPage /Next 9 0 R >>"},
        {9, "<< /S /SubmitForm /F (http://x) /Next 8 0 R >>"},
        {10, "<< /Type /Annot /Subtype /Link /A << /S /GoTo /D [3 0 R /Fit] >> /A << /S /Launch /F (x) >> >>"},
        {11, "<< /Type /Annot /Subtype /RichMedia /RichMediaContent << >> >>"},
    })});
    // What pages share and nest: an /Annots array object of 100 entries
    // named by three pages (a widget among them, so it is rewritten), an /AA
    // dictionary named by two, a page nested in another object (a page in
    // a page would cost the outer one, and the copy be refused), an
    // annotation nested in another,
    // and a name tree whose nodes name one /Kids array.
    std::string many;
    for (int i = 0; i < 100; i++)
        many += i == 50 ? "21 0 R " : "20 0 R ";
    std::string shared = "%PDF-1.4\n" + fx::obj(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 30 0 R >> >>") +
                         fx::obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>") +
                         fx::obj(3, "<< /Type /Page /Annots 9 0 R /AA 8 0 R >>") +
                         fx::obj(4, "<< /Type /Page /Annots 9 0 R /AA 8 0 R >>") +
                         fx::obj(5, "<< /Type /Page /Annots 9 0 R >>") +
                         fx::obj(7, "<< /X 6 0 obj << /Type /Page /Annots [22 0 R 23 0 R] >> >>") +
                         fx::obj(8, "<< /O << /S /JavaScript /JS (x) >> >>") +
                         fx::obj(9, "[" + many + "]") +
                         fx::obj(20, "<< /Subtype /Link /A << /S /URI >> >>") +
                         fx::obj(21, "<< /Subtype /Widget >>") +
                         fx::obj(22, "<< /Subtype /Link /Y 23 0 obj << /Subtype /FileAttachment >> >>") +
                         fx::obj(30, "<< /Kids 31 0 R >>") + fx::obj(31, "[32 0 R 33 0 R]") +
                         fx::obj(32, "<< /Kids 31 0 R /Names [(a) 34 0 R] >>") +
                         fx::obj(33, "<< /Kids 31 0 R >>") + fx::obj(34, "<< /Type /Filespec >>") +
                         "trailer\n<< /Root 1 0 R >>\n";
    f.push_back({"shared", shared});
    // A page listing itself among its annotations while holding the bytes
    // JS (it leaves its own list), and a page written inline in /Kids with
    // an inline annotation of its own.
    f.push_back({"listed", fx::pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /AA << /O 5 0 R >> /Annots [<< /Subtype /Link /A 5 0 R >>] >>] >>"},
        {3, "<< /Type /Page /Annots [3 0 R 4 0 R] /PieceInfo (JS) >>"},
        {4, "<< /Type /Annot /Subtype /Link /A 5 0 R >>"},
        {5, "<< /S /JavaScript /JS (x) >>"},
    })});
    return f;
}

// A bound no fixture comes near: a run that needs more allocations than
// this has gone wrong.
const long max_points = 20000;

struct sweep_result {
    long points = 0;   // allocation points failed
    long failed = 0;   // of those, calls that reported failure
};

sweep_result sweep_scan(const fixture &fx_)
{
    std::string path = fx::write_temp(std::string(fx_.name) + ".pdf", fx_.bytes);
    mem_fail_at(0);
    const char *r = quarlen_scan(path.c_str());
    EXPECT_NE(r, nullptr) << fx_.name;
    std::string want = r ? r : "";

    sweep_result s;
    for (long n = 1;; n++) {
        EXPECT_LT(n, max_points) << fx_.name;
        if (n >= max_points)
            break;
        mem_fail_at(n);
        r = quarlen_scan(path.c_str());
        bool reached = mem_fail_reached() != 0;
        mem_fail_at(0);
        std::string err = quarlen_last_error();
        if (!reached) {
            EXPECT_NE(r, nullptr) << fx_.name;
            EXPECT_EQ(r ? r : "", want) << fx_.name << " with no failure left";
            break;
        }
        s.points++;
        if (!r) {
            s.failed++;
            EXPECT_TRUE(err == "read error on " + path || err == no_objects + path ||
                        err == "out of memory")
                << fx_.name << " point " << n << ": " << err;
        } else {
            // A failure with an exact fallback changes nothing; any other
            // fails the call, so a report is always the true one.
            EXPECT_EQ(std::string(r), want) << fx_.name << " point " << n;
        }
    }
    return s;
}

sweep_result sweep_sanitize(const fixture &fx_, int mode)
{
    std::string in = fx::write_temp(std::string(fx_.name) + ".pdf", fx_.bytes);
    std::string dir = fx::fresh_dir(std::string(fx_.name) + "-out");
    std::string out = dir + "/out.pdf";
    mem_fail_at(0);
    EXPECT_EQ(sanitize_run(in.c_str(), out.c_str(), mode), 1) << fx_.name;
    std::string want = fx::read_file(out);

    sweep_result s;
    for (long n = 1;; n++) {
        EXPECT_LT(n, max_points) << fx_.name;
        if (n >= max_points)
            break;
        {
            FILE *f = fopen(out.c_str(), "wb");
            fputs(previous, f);
            fclose(f);
        }
        quarlen_init();
        mem_fail_at(n);
        int ok = sanitize_run(in.c_str(), out.c_str(), mode);
        bool reached = mem_fail_reached() != 0;
        mem_fail_at(0);
        std::string err = quarlen_last_error();
        std::string got = fx::read_file(out);
        std::string where = std::string(fx_.name) + " mode " + std::to_string(mode) + " point " +
                            std::to_string(n);
        EXPECT_EQ(fx::entries_in(dir), 1) << where << ": a temporary file was left behind";
        if (!reached) {
            EXPECT_EQ(ok, 1) << where;
            EXPECT_EQ(got, want) << where << " with no failure left";
            break;
        }
        s.points++;
        if (!ok) {
            s.failed++;
            EXPECT_TRUE(err == "read error on " + in || err == no_objects + in ||
                        err == "out of memory")
                << where << ": " << err;
            EXPECT_EQ(got, previous) << where << ": the old file was touched";
            continue;
        }
        // A run that succeeds despite a failed allocation only took an
        // exact fallback: its output is the output.
        EXPECT_EQ(got, want) << where;
    }
    return s;
}

} // namespace

TEST(AllocFailure, ScanEndsWellAtEveryPoint)
{
    long total = 0;
    for (const fixture &f : fixtures()) {
        sweep_result s = sweep_scan(f);
        EXPECT_GT(s.points, 5) << f.name;
        EXPECT_GT(s.failed, 0) << f.name; // the file buffer itself, at least
        total += s.points;
    }
    RecordProperty("points", (int)total);
}

// A file of several mebibytes is read into a buffer of another kind (one
// aligned for huge pages) and in several pieces; its failures end as well.
TEST(AllocFailure, LargeFileEndsWellAtEveryPoint)
{
    fixture big = fixtures()[0];
    big.name = "large";
    big.bytes.insert(big.bytes.find("1 0 obj"), std::string(5u << 20, '\n'));
    sweep_result s = sweep_scan(big);
    EXPECT_GT(s.failed, 0);
    s = sweep_sanitize(big, MODE_FULL);
    EXPECT_GT(s.failed, 0);
}

class AllocFailureSanitize : public ::testing::TestWithParam<int> {};

TEST_P(AllocFailureSanitize, EndsWellAtEveryPoint)
{
    long total = 0;
    for (const fixture &f : fixtures()) {
        sweep_result s = sweep_sanitize(f, GetParam());
        EXPECT_GT(s.points, 5) << f.name;
        EXPECT_GT(s.failed, 0) << f.name;
        total += s.points;
    }
    RecordProperty("points", (int)total);
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocFailureSanitize,
                         ::testing::Values(MODE_FULL, MODE_JS, MODE_ATTACHMENTS, MODE_ACTIONS),
                         [](const ::testing::TestParamInfo<int> &i) {
                             switch (i.param) {
                             case MODE_FULL: return std::string("Full");
                             case MODE_JS: return std::string("JavaScript");
                             case MODE_ATTACHMENTS: return std::string("Attachments");
                             default: return std::string("Actions");
                             }
                         });

// The fixtures really reach what they are meant to: object streams (with a
// retried decode), several page-tree levels, the name trees and the edits.
TEST(AllocFailure, FixturesReachTheirStages)
{
    std::vector<fixture> f = fixtures();
    EXPECT_EQ(fx::scan_bytes(f[0].bytes),
              "{\"javascript\":true,\"embedded_files\":3,\"auto_actions\":3,\"forms\":true}");
    doc d;
    ASSERT_EQ(fx::load_bytes(f[1].bytes, &d), 0);
    int members = 0;
    for (int32_t i = 0; i < d.objs.count; i++)
        members += d.objs.items[i].in_objstm;
    EXPECT_EQ(members, 6);
    EXPECT_EQ(d.root, 2);
    EXPECT_EQ(d.pages.count, 2);
    doc_free(&d);
    ASSERT_EQ(fx::load_bytes(f[2].bytes, &d), 0);
    EXPECT_EQ(d.pages.count, 3);
    EXPECT_GT(d.set_aside, 0); // the scan judges those too, with tables of its own
    doc_free(&d);
    // Under full the outline's items, its chain and the link are edited and
    // the player goes.
    std::string in = fx::write_temp("outline-reach.pdf", f[3].bytes);
    std::string out = fx::temp_path("outline-reach-out.pdf");
    ASSERT_EQ(sanitize_run(in.c_str(), out.c_str(), MODE_FULL), 1);
    std::string written = fx::read_file(out);
    for (const char *gone : {"/Launch", "7 0 R", "9 0 R", "/RichMedia "})
        EXPECT_EQ(written.find(gone), std::string::npos) << gone;
    EXPECT_NE(written.find("/Next [8 0 R << /S /Named /N /NextPage >>]"), std::string::npos);
}
