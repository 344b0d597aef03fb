// The check a sanitize makes of its own output before putting it in place:
// the written bytes are loaded back and must open, keep a catalog with
// entries and the input's pages, and scan clean of the mode's kinds; a
// copy that does not is refused, with nothing written and any file at the
// target left as it was.
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "load/load.h"
#include "postcondition.h"
#include "quarlen.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"
#include "sanitize/sanitize_testing.h"
#include "scan/scan.h"

using namespace quarlen;

namespace {

const int modes[] = {MODE_FULL, MODE_JS, MODE_ATTACHMENTS, MODE_ACTIONS};
const char previous[] = "the file that stood here before";
const char nothing_written[] = " \xe2\x80\x94 nothing written: ";

// Undoes a damage however the test ends.
struct damage_guard {
    explicit damage_guard(decided_damage what) { sanitize_damage_for_testing(what); }
    ~damage_guard() { sanitize_damage_for_testing(damage_none); }
};

// A document with something of every kind (and, for full, an outline
// item that launches a program and a rich-media player), two pages and a
// large stream (which the writer sends from where it lies in the input,
// not through its buffer).
std::string active_doc()
{
    return fx::pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 5 0 R /AcroForm << /Fields [7 0 R] >>"
            " /Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R] >> >> /Outlines 11 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Annots [7 0 R 10 0 R] /Contents 8 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /AA << /O 5 0 R >> >>"},
        {5, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"},
        {6, "<< /Type /Filespec /F (a.txt) /EF << /F 9 0 R >> >>"},
        {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) >>"},
        {8, fx::stream_body("", std::string(100000, 'q'))},
        {9, fx::stream_body(" /Type /EmbeddedFile", "attached bytes")},
        {10, "<< /Type /Annot /Subtype /RichMedia /Rect [0 0 9 9] >>"},
        {11, "<< /Type /Outlines /First 12 0 R /Last 12 0 R /Count 1 >>"},
        {12, "<< /Title (run) /Parent 11 0 R /A << /S /Launch /F (calc.exe) >> >>"},
    });
}

} // namespace

// Every input found breaking the promise on the written file, in every
// mode: the run fails with nothing written, or its output, read back from
// the file, opens, keeps the input's pages and scans clean.
TEST(SanitizeReadback, FoundInputsFailClosedOrKeepThePromise)
{
    const std::string dir = std::string(QUARLEN_TEST_DATA) + "/../../fuzz/regressions/pdf/";
    const char *found[] = {
        "readback-full-output-judged-encrypted",     // an /Encrypt entry made by a cut
        "readback-js-output-judged-encrypted",       // the same, nested
        "readback-full-introduces-embedded-file",    // 0 files in, 1 out
        "readback-attachments-leaves-embedded-file", // an object that never ends
        "readback-full-leaves-forms",                // the same, holding a widget
        "readback-full-embedded-0-to-77",            // 0 files in, 77 out
        "readback-full-embedded-harness-min",
        // Found by the fuzz check once it read the written file back.
        "readback-catalog-holding-only-a-nested-dictionary",
        "readback-page-nulled-then-defined-in-a-later-body",
        "readback-full-outline-click-action-read-back",
    };
    const std::string out_dir = fx::fresh_dir("found-out");
    for (const char *name : found) {
        const std::string in = dir + name;
        ASSERT_TRUE(fx::file_exists(in)) << in;
        doc d;
        const bool loads = doc_load(in.c_str(), &d) == 0;
        for (int mode : modes) {
            const std::string where = std::string(name) + " mode " + std::to_string(mode);
            const std::string out = out_dir + "/out.pdf";
            unlink(out.c_str());
            const int ok = sanitize_run(in.c_str(), out.c_str(), mode);
            EXPECT_EQ(fx::entries_in(out_dir), ok ? 1 : 0) << where << ": " << quarlen_last_error();
            if (!ok) {
                EXPECT_NE(strstr(quarlen_last_error(), loads ? nothing_written : ": "), nullptr)
                    << where << ": " << quarlen_last_error();
                continue;
            }
            ASSERT_TRUE(loads) << where;
            EXPECT_EQ(post::check_output(&d, mode, out.c_str()), "") << where;
            // The export's own scan of the file agrees.
            const char *r = quarlen_scan(out.c_str());
            ASSERT_NE(r, nullptr) << where << ": " << quarlen_last_error();
        }
        if (loads)
            doc_free(&d);
    }
}

// A fault in what the run decided reaches the read-back, which refuses the
// copy: the message names what is wrong and the input, no file appears at
// a new target, an existing one keeps its bytes, and no temporary file is
// left beside it.
TEST(SanitizeReadback, ABadOutputIsNeverPutInPlace)
{
    const std::string in = fx::write_temp("readback-active.pdf", active_doc());
    struct kase {
        decided_damage damage;
        int mode;
        const char *message;
    } cases[] = {
        {damage_catalog_empty, MODE_FULL, "sanitized copy has an empty document catalog"},
        {damage_catalog_null, MODE_JS, "sanitized copy has no document catalog"},
        {damage_pages_null, MODE_ACTIONS, "sanitized copy reads back with 0 of 2 pages: it would lose pages"},
        {damage_pages_root_empty, MODE_ATTACHMENTS,
         "sanitized copy reads back with 0 of 2 pages: it would lose pages"},
        {damage_edits_undone, MODE_FULL,
         "sanitized copy still holds javascript, embedded files, automatic actions, a form, "
         "an outline action a click runs, a rich-media player"},
        {damage_edits_undone, MODE_JS, "sanitized copy still holds javascript"},
        {damage_edits_undone, MODE_ATTACHMENTS, "sanitized copy still holds embedded files"},
        {damage_edits_undone, MODE_ACTIONS, "sanitized copy still holds automatic actions"},
        {damage_encrypt_named, MODE_ATTACHMENTS, "sanitized copy does not open (encrypted PDFs are not supported: "},
    };
    for (const kase &c : cases) {
        for (bool existing : {false, true}) {
            const std::string where = std::string(c.message) + (existing ? ", over a file" : ", new");
            const std::string dir = fx::fresh_dir("bad-out");
            const std::string out = dir + "/out.pdf";
            if (existing) {
                FILE *f = fopen(out.c_str(), "wb");
                fputs(previous, f);
                fclose(f);
            }
            int ok;
            {
                damage_guard hurt(c.damage);
                ok = sanitize_run(in.c_str(), out.c_str(), c.mode);
            }
            EXPECT_EQ(ok, 0) << where;
            const std::string err = quarlen_last_error();
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << where << ": " << err;
            EXPECT_NE(err.find(nothing_written + in), std::string::npos) << where << ": " << err;
            EXPECT_EQ(fx::entries_in(dir), existing ? 1 : 0) << where;
            if (existing) {
                EXPECT_EQ(fx::read_file(out), previous) << where;
            }
        }
    }
    // An emptied node is read as a page itself: one page in, one page
    // counted out, but not the input's page.
    {
        const std::string one = fx::write_temp("readback-one-page.pdf", fx::simple_doc());
        const std::string out = fx::temp_path("one-page-out.pdf");
        damage_guard hurt(damage_pages_root_empty);
        EXPECT_EQ(sanitize_run(one.c_str(), out.c_str(), MODE_FULL), 0);
        EXPECT_EQ(std::string(quarlen_last_error()).rfind("sanitized copy reads back with 0 of 1 pages", 0), 0u)
            << quarlen_last_error();
        EXPECT_FALSE(fx::file_exists(out));
    }
    // Undamaged, every mode writes the same document.
    for (int mode : modes) {
        const std::string out = fx::temp_path("good-out.pdf");
        EXPECT_EQ(sanitize_run(in.c_str(), out.c_str(), mode), 1) << mode << ": " << quarlen_last_error();
    }
}

// What full takes from an outline item written inline, and what js takes
// from a URI that runs a script, are held to on the copy read back: with
// the edits undone the copy is refused for them, and without they pass.
TEST(SanitizeReadback, InlineItemsAndScriptUrisAreReadBack)
{
    struct kase {
        const char *name;
        std::string catalog_extra;
        std::vector<std::pair<int64_t, std::string>> more;
        int mode;
        const char *message;
    } cases[] = {
        {"an inline item's Launch", " /Outlines << /First << /Title (a) /A << /S /Launch /F (calc.exe) >> >> >>", {},
         MODE_FULL, "sanitized copy still holds an outline action a click runs"},
        {"a script URI on an inline item, full",
         " /Outlines 4 0 R", {{4, "<< /First << /Title (a) /A << /S /URI /URI (javascript:x) >> >> >>"}}, MODE_FULL,
         "sanitized copy still holds javascript, an outline action a click runs"},
        {"a script URI on an inline item, js",
         " /Outlines 4 0 R", {{4, "<< /First << /Title (a) /A << /S /URI /URI (javascript:x) >> >> >>"}}, MODE_JS,
         "sanitized copy still holds javascript"},
        {"a script URI in an object no reader reaches, js", "", {{4, "<< /S /URI /URI <6a6176617363726970743a78> >>"}},
         MODE_JS, "sanitized copy still holds javascript"},
    };
    for (const kase &c : cases) {
        const std::string in = fx::write_temp("readback-inline.pdf", fx::simple_doc(c.catalog_extra, "", c.more));
        const std::string out = fx::temp_path("readback-inline-out.pdf");
        {
            damage_guard hurt(damage_edits_undone);
            EXPECT_EQ(sanitize_run(in.c_str(), out.c_str(), c.mode), 0) << c.name;
            EXPECT_EQ(std::string(quarlen_last_error()).rfind(c.message, 0), 0u) << c.name << ": "
                                                                                 << quarlen_last_error();
        }
        ASSERT_EQ(sanitize_run(in.c_str(), out.c_str(), c.mode), 1) << c.name << ": " << quarlen_last_error();
        doc d;
        ASSERT_EQ(doc_load(in.c_str(), &d), 0) << c.name;
        EXPECT_EQ(post::check_output(&d, c.mode, out.c_str()), "") << c.name;
        doc_free(&d);
    }
}

// A catalog that was empty in the input may stay so; pages the input does
// not have are not asked for.
TEST(SanitizeReadback, AnEmptyCatalogInIsNoFault)
{
    const std::string in = fx::write_temp(
        "readback-empty-catalog.pdf",
        fx::pdf({{1, "<< >>"}, {2, "<< /Type /Filespec /F (a) /EF << /F 3 0 R >> >>"},
                 {3, fx::stream_body(" /Type /EmbeddedFile", "x")}}));
    for (int mode : modes) {
        const std::string out = fx::temp_path("empty-catalog-out.pdf");
        EXPECT_EQ(sanitize_run(in.c_str(), out.c_str(), mode), 1) << mode << ": " << quarlen_last_error();
    }
}

// A target that cannot be replaced (a pipe) gets the output whole, once it
// has been read back; it is that copy which is written, and it is the very
// file a regular target gets, also where the writer held large stream data
// by reference into the input. A refused copy sends the pipe nothing.
TEST(SanitizeReadback, APipeGetsTheCopyReadBack)
{
    const std::string in = fx::write_temp("readback-pipe-in.pdf", active_doc());
    for (int mode : modes) {
        const std::string file = fx::temp_path("pipe-file-out.pdf");
        ASSERT_EQ(sanitize_run(in.c_str(), file.c_str(), mode), 1) << quarlen_last_error();
        for (bool hurt : {false, true}) {
            const std::string fifo = fx::temp_path("pipe-out");
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            std::string got;
            // The test holds a writing end open for the whole run, so the
            // reader sees the end only once the run is over, whatever it
            // sent.
            int rfd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(rfd, 0);
            int hold = open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(hold, 0);
            fcntl(rfd, F_SETFL, fcntl(rfd, F_GETFL) & ~O_NONBLOCK);
            std::thread reader([&] {
                char buf[65536];
                ssize_t n;
                while ((n = read(rfd, buf, sizeof buf)) > 0)
                    got.append(buf, (size_t)n);
            });
            int ok;
            {
                damage_guard d(hurt ? damage_edits_undone : damage_none);
                ok = sanitize_run(in.c_str(), fifo.c_str(), mode);
            }
            close(hold);
            reader.join();
            close(rfd);
            unlink(fifo.c_str());
            if (hurt) {
                EXPECT_EQ(ok, 0) << mode;
                EXPECT_EQ(got, "") << mode;
            } else {
                EXPECT_EQ(ok, 1) << mode << ": " << quarlen_last_error();
                EXPECT_EQ(got, fx::read_file(file)) << mode;
            }
        }
    }
}
