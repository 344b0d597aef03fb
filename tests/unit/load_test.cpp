// Loading: the driver's failures, each stage's rules, and the page tree.
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <tuple>
#include <vector>

#include "base/base.h"
#include "base/base_testing.h"
#include "api/buffers.h"
#include "fixture.h"
#include "load/load.h"
#include "load/load_testing.h"
#include "sanitize/sanitize.h"
#include "output/output.h"
#include "quarlen.h"

using namespace quarlen;

namespace {

using fx::loaded;

std::string err() { return quarlen_last_error(); }

const char no_objects_message[] = "no PDF objects found \xe2\x80\x94 not a PDF: ";

} // namespace

// ---- the driver ---------------------------------------------------------

TEST(LoadDriver, FailuresCarryTheirMessagesAndLeaveNothing)
{
    doc d;
    EXPECT_EQ(doc_load(nullptr, &d), -1);
    EXPECT_EQ(err(), "NULL path argument");

    EXPECT_EQ(doc_load("/nonexistent/dir/x.pdf", &d), -1);
    EXPECT_EQ(err(), "cannot open /nonexistent/dir/x.pdf");

    std::string empty = fx::write_temp("empty.pdf", "");
    EXPECT_EQ(doc_load(empty.c_str(), &d), -1);
    EXPECT_EQ(err(), "empty input file: " + empty);

    // A directory opens but cannot be read whole.
    std::string dir = fx::temp_path("dir");
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    EXPECT_EQ(doc_load(dir.c_str(), &d), -1);
    EXPECT_EQ(err(), "read error on " + dir);
}

// A named pipe with no writer is refused at once as an empty input instead
// of waiting for a writer that never comes; the alarm turns a wait into a
// failure of the test instead of a hang of the suite.
TEST(LoadDriver, NamedPipeWithoutWriterIsRefusedAtOnce)
{
    std::string fifo = fx::temp_path("input.fifo");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string out = fx::temp_path("from-fifo.pdf");
    unlink(out.c_str());
    alarm(20);
    doc d;
    EXPECT_EQ(doc_load(fifo.c_str(), &d), -1);
    EXPECT_EQ(err(), "empty input file: " + fifo);
    EXPECT_EQ(quarlen_scan(fifo.c_str()), nullptr);
    EXPECT_EQ(quarlen_full(fifo.c_str(), out.c_str()), 0);
    EXPECT_EQ(err(), "empty input file: " + fifo);
    alarm(0);
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0) << "no output is made";
    unlink(fifo.c_str());
}

TEST(LoadDriver, TinyFilesHaveNoObjects)
{
    for (std::string bytes : {"1", "1 0", "obj", "%PD"}) {
        std::string path = fx::write_temp("tiny.pdf", bytes);
        doc d;
        EXPECT_EQ(doc_load(path.c_str(), &d), -1);
        EXPECT_EQ(err(), "no PDF objects found \xe2\x80\x94 not a PDF: " + path);
    }
}

TEST(LoadDriver, NoHeaderNeeded)
{
    loaded l("1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.d.root, 1);
    EXPECT_EQ(l.d.max_num, 1);
}

TEST(LoadDriver, EmptinessIsTestedBeforeEncryption)
{
    std::string path = fx::write_temp("enc.pdf", "trailer << /Encrypt 5 0 R >>\n");
    doc d;
    EXPECT_EQ(doc_load(path.c_str(), &d), -1);
    EXPECT_EQ(err(), "no PDF objects found \xe2\x80\x94 not a PDF: " + path);
}

// ---- trailer discovery --------------------------------------------------

TEST(Trailer, LastStartxrefAndLastClassicTrailerWin)
{
    // Two trailers after the xref: the later /Root wins; a non-number /Root
    // is passed over for the next one.
    std::string objs = fx::obj(3, "<< /Type /Catalog >>") + fx::obj(7, "<< /Type /Catalog >>");
    std::string body = "%PDF-1.4\n" + objs;
    std::string xref = std::to_string(body.size());
    body += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Root 3 0 R >>\n"
            "trailer\n<< /Root /X /Root 7 0 R /Info 3 0 R >>\nstartxref\n" +
            xref + "\n%%EOF\n";
    loaded l(body);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.d.root, 7);
    EXPECT_EQ(l.d.info, 3);
}

// The last startxref is looked for in a growing tail of the file; it must
// be found however much follows it. A startxref naming no xref leaves the
// catalog to the /Catalog search (object 3); one naming the xref gives
// its trailer's /Root (object 7).
TEST(Trailer, LastStartxrefFarFromTheEnd)
{
    std::string objs = fx::obj(3, "<< /Type /Catalog >>") + fx::obj(7, "<< /Type /Catalog >>");
    std::string body = "%PDF-1.4\n" + objs;
    std::string good = std::to_string(body.size());
    body += "xref\n0 1\ntrailer\n<< /Root 7 0 R >>\n";
    const std::string bad = "99999999";
    for (size_t junk : {0, 4000, 5000, 70000, 300000}) {
        std::string tail(junk, 'x');
        for (size_t i = 0; i < tail.size(); i += 61)
            tail[i] = ' ';
        std::string half = tail.substr(0, junk / 2), rest = tail.substr(junk / 2);
        for (auto [first, last, root] : {std::tuple{good, bad, 3}, {bad, good, 7}}) {
            loaded l(body + "startxref\n" + first + "\n" + half + " startxref\n" + last + "\n" +
                     rest + "\nxstartxref 0 startxrefs 0\n");
            ASSERT_EQ(l.rc, 0);
            EXPECT_EQ(l.d.root, root) << junk;
        }
    }
}

TEST(Trailer, StartxrefOutOfRangeGivesNothing)
{
    for (std::string off : {"-1", "999999", "abc"}) {
        std::string f = fx::obj(2, "<< /Type /Catalog >>") + fx::obj(5, "<< /X 1 >>") +
                        "xref\n0 1\ntrailer\n<< /Root 5 0 R >>\nstartxref\n" + off + "\n%%EOF\n";
        loaded l(f);
        ASSERT_EQ(l.rc, 0);
        EXPECT_EQ(l.d.root, 2) << off; // fell back to the /Catalog search
    }
}

TEST(Trailer, XrefStreamChainFirstRootWinsAndInfoIsIgnored)
{
    // Newest section (pointed to by startxref) names /Root 5, its /Prev names 9.
    std::string head = "%PDF-1.5\n" + fx::obj(5, "<< /Type /Catalog >>") +
                       fx::obj(9, "<< /Type /Catalog >>") + fx::obj(4, "<< /Producer (x) >>");
    std::string older = "20 0 obj\n<< /Type /XRef /Root 9 0 R /Info 4 0 R /Length 0 >>\nstream\n\nendstream\nendobj\n";
    int64_t older_off = (int64_t)head.size();
    std::string newer = "21 0 obj\n<< /Type /XRef /Root 5 0 R /Info 4 0 R /Prev " +
                        std::to_string(older_off) + " /Length 0 >>\nstream\n\nendstream\nendobj\n";
    int64_t newer_off = older_off + (int64_t)older.size();
    loaded l(head + older + newer + "startxref\n" + std::to_string(newer_off) + "\n%%EOF\n");
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.d.root, 5);
    EXPECT_EQ(l.d.info, -1);
}

TEST(Trailer, PrevCycleEnds)
{
    std::string head = "%PDF-1.5\n" + fx::obj(1, "<< /Type /Catalog >>");
    int64_t off = (int64_t)head.size();
    std::string x = "20 0 obj\n<< /Type /XRef /Prev " + std::to_string(off) +
                    " /Length 0 >>\nstream\n\nendstream\nendobj\n";
    loaded l(head + x + "startxref\n" + std::to_string(off) + "\n%%EOF\n");
    ASSERT_EQ(l.rc, 0); // the walk stops after 32 headers
    EXPECT_EQ(l.d.root, 1);
}

TEST(Trailer, EncryptInTrailerRefuses)
{
    std::string f = fx::pdf({{1, "<< /Type /Catalog >>"}}, "<< /Root 1 0 R /Encrypt /None >>");
    std::string path = fx::write_temp("enc.pdf", f);
    doc d;
    EXPECT_EQ(doc_load(path.c_str(), &d), -1);
    EXPECT_EQ(err(), "encrypted PDFs are not supported: " + path);
}

TEST(Trailer, EscapedEncryptRefuses)
{
    // A reader decodes /Encr#79pt as /Encrypt: in the trailer, in an
    // encryption dictionary by reference, and a mark anywhere in the bytes.
    const char *trailers[] = {
        "<< /Root 1 0 R /Encr#79pt /None >>",
        "<< /Root 1 0 R /#45ncrypt 2 0 R >>",
        "<< /Root 1 0 R /Encrypt#20 2 0 R /E#6ecrypt 2 0 R >>",
    };
    for (const char *t : trailers) {
        std::string f = fx::pdf({{1, "<< /Type /Catalog >>"},
                                 {2, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"}},
                                t);
        std::string path = fx::write_temp("enc.pdf", f);
        doc d;
        EXPECT_EQ(doc_load(path.c_str(), &d), -1) << t;
        EXPECT_EQ(err(), "encrypted PDFs are not supported: " + path) << t;
    }
}

// ---- object discovery -------------------------------------------------

TEST(Discovery, HeaderForms)
{
    struct {
        const char *text;
        std::vector<int64_t> nums;
    } cases[] = {
        {"1 0 obj 5 endobj", {1}},
        {"12 0 obj 5 endobj", {12}},
        {"x 1 0obj 5 endobj", {}},
        {"x12 0 obj 5 endobj", {}},
        {"0 0 obj 5 endobj", {}},
        {"true\n12 obj 5 endobj", {}},
        {"x 3\n0\tobj 5 endobj", {3}},
        {"x 3\r0\x0bobj 5 endobj", {3}},
        {"x 3\f0 obj 5 endobj", {3}},
        {"x 4 0 obj 5", {}},             // no endobj
        {"x 4 0 obj 5 endobjx", {}},     // endobj needs its boundary
        {"x 4 0 obj 1 endobj 5 0 obj 2 endobj", {4, 5}},
    };
    for (auto &c : cases) {
        std::string text = c.text;
        loaded l(text);
        if (c.nums.empty()) {
            EXPECT_NE(l.rc, 0) << text;
        } else {
            ASSERT_EQ(l.rc, 0) << text;
            EXPECT_EQ(l.nums(), c.nums) << text;
        }
    }
}

TEST(Discovery, NulIsNoSeparator)
{
    loaded l(std::string("x 3\0" "0 obj 5 endobj", 16));
    EXPECT_NE(l.rc, 0);
}

TEST(Discovery, HeaderAtStartOfFile)
{
    loaded l("1 0 obj << >> endobj");
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.find(1)->hdr_off, 0);
    EXPECT_EQ(l.find(1)->dict_off, 8);
}

TEST(Discovery, GenerationIsKept)
{
    loaded l("x 7 12 obj << >> endobj");
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.find(7)->gen, 12);
    // Generations past 32 bits (or past any integer) stay out of the valid
    // range, so they are written as 0 like every other invalid one.
    for (const char *g : {"4294967308", "99999999999999999999999"}) {
        loaded big(std::string("x 7 ") + g + " obj << >> endobj");
        ASSERT_EQ(big.rc, 0) << g;
        EXPECT_EQ(big.find(7)->gen, INT32_MAX) << g;
        EXPECT_EQ(out_gen(big.find(7)), 0) << g;
    }
}

TEST(Discovery, DictionaryWithoutEndobjIsCutAtNextHeader)
{
    std::string f = "x 7 0 obj << /A 1 >>\n8 0 obj << /B 2 >> endobj";
    loaded l(f);
    ASSERT_EQ(l.rc, 0);
    const obj_entry *e7 = l.find(7);
    ASSERT_TRUE(e7);
    int64_t close = (int64_t)f.find(">>");
    EXPECT_EQ(e7->endobj_off, close + 2);
    EXPECT_EQ(obj_end_off(e7), close + 8);
    ASSERT_TRUE(l.find(8));
}

TEST(Discovery, NonDictionaryTakesNextEndobj)
{
    std::string f = "x 7 0 obj 5\n8 0 obj 6 endobj";
    loaded l(f);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.find(7)->endobj_off, (int64_t)f.find("endobj"));
}

// Discovery sets its table's room aside at once, in huge pages, and gives
// back what the headers leave unused. Refusing that room, or any other
// allocation discovery can do without, must leave the very same table.
TEST(Discovery, TableRoomSetAsideOrNotHoldsTheSameEntries)
{
    // Enough headers for a block of several mebibytes, some of them false
    // (no endobj, inside stream data) so that the room is not all used.
    std::string f = "%PDF-1.4\n";
    for (int i = 1; i <= 60000; i++) {
        if (i % 1000 == 0)
            f += std::to_string(i) + " 0 obj " + fx::stream_body("", "7 0 obj 1 0 obj") + "\n";
        else if (i % 7 == 0)
            f += std::to_string(i) + " 0 obj << /A [" + std::to_string(i) + " 0 R] >>\n";
        else
            f += fx::obj(i, "<< /Type /Annot /N " + std::to_string(i) + " >>");
    }
    auto discovered = [&](doc *d) {
        memset(d, 0, sizeof *d);
        d->data = (char *)f.data();
        d->size = (int64_t)f.size();
        discover_objects(d);
    };
    doc want;
    discovered(&want);
    ASSERT_GT(want.objs.count, 50000);
    EXPECT_EQ(want.objs.capacity, want.objs.count) << "the unused room is given back";
    int compared = 0;
    for (long n = 1; n < 200; n++) {
        unsigned long failures = mem_failures();
        mem_fail_at(n);
        doc got;
        discovered(&got);
        bool reached = mem_fail_reached() != 0;
        mem_fail_at(0);
        if (reached && mem_failures() == failures) {
            // Only an allocation with an exact fallback failed.
            ASSERT_EQ(got.objs.count, want.objs.count) << n;
            EXPECT_EQ(memcmp(got.objs.items, want.objs.items,
                             sizeof(obj_entry) * (size_t)want.objs.count),
                      0)
                << n;
            compared++;
        }
        free(got.objs.items);
        if (!reached)
            break;
    }
    EXPECT_GT(compared, 2);
    free(want.objs.items);

    // Headers that all come to nothing give all the room back.
    f.clear();
    for (int i = 0; i < 60000; i++)
        f += "1 0 obj 1 ";
    doc none;
    discovered(&none);
    EXPECT_EQ(none.objs.count, 0);
    EXPECT_EQ(none.objs.items, nullptr);
    EXPECT_EQ(none.objs.capacity, 0);
}

TEST(Discovery, StreamDataStart)
{
    struct {
        std::string sep;
        int64_t skip;
    } cases[] = {{"\r\n", 2}, {"\r", 1}, {"\n", 1}, {"  \t\n", 4}, {"", 0}, {" ", 1}};
    for (auto &c : cases) {
        std::string f = "x 1 0 obj << /Length 3 >> stream" + c.sep + "(bc\nendstream endobj";
        loaded l(f);
        ASSERT_EQ(l.rc, 0) << c.sep.size();
        const obj_entry *e = l.find(1);
        int64_t kw = (int64_t)f.find("stream");
        EXPECT_EQ(e->stream_kw_off, kw);
        EXPECT_EQ(e->data_off, kw + 6 + c.skip);
    }
}

// ---- stream extents and pruning ---------------------------------------

namespace {
// data_end - data_off for object 1 of "1 0 obj <<dict>> stream\n<data>".
int64_t data_len(const std::string &dict, const std::string &data_and_rest,
                 const std::string &more = "")
{
    loaded l("x 1 0 obj <<" + dict + ">> stream\n" + data_and_rest + more);
    if (l.rc != 0 || !l.find(1))
        return -100;
    return l.find(1)->data_end - l.find(1)->data_off;
}
} // namespace

TEST(Streams, LengthRules)
{
    EXPECT_EQ(data_len("/Length 5", "abcde\nendstream endobj"), 5);
    EXPECT_EQ(data_len("/Length 2", "abcde\r\nendstream endobj"), 5); // too small: search
    EXPECT_EQ(data_len("/Length 2", "abcde\rendstream endobj"), 5);
    EXPECT_EQ(data_len("/Length 2", "abcde\nendstream endobj"), 5);
    EXPECT_EQ(data_len("/Length 2", "abcd)endstream endobj"), 5);
    EXPECT_EQ(data_len("/Length 2", "abcdeendstream endobj"), -100); // keyword needs a boundary
    // Overshooting onto the space before endobj is accepted: the data then
    // includes "\nendstream".
    EXPECT_EQ(data_len("/Length 15", "abcde\nendstream endobj"), 15);
    EXPECT_EQ(data_len("/Length 5", "abcde\nendobj"), 5); // endstream missing
    EXPECT_EQ(data_len("/Length [ 3 5 ]", "abcde\nendstream endobj"), 5);
    EXPECT_EQ(data_len("/Length -1 /Length 5", "abcde\nendstream endobj"), 5);
    EXPECT_EQ(data_len("/Length 5 R", "abcde\nendstream endobj"), 5); // no generation: direct
    EXPECT_EQ(data_len("/Length 99999999999999999999999", "abcde\nendstream endobj"), 5);
    // No length: the data end where a reader looks for it, at endstream.
    EXPECT_EQ(data_len("", "abcde\nendstream endobj"), 5);
    EXPECT_EQ(data_len("", "abcde"), -100); // nor an endobj: pruned
    EXPECT_EQ(data_len("/Length 5", "abcde"), -100);                // no endobj: pruned
}

TEST(Streams, IndirectLength)
{
    EXPECT_EQ(data_len("/Length 12 0 R", "abcde\nendstream endobj", " 12 0 obj 5 endobj"), 5);
    EXPECT_EQ(data_len("/Length 12 0 R", "abcdefg\nendstream endobj", " 12 0 obj 3 endobj"), 7);
    // Object 12 missing (say, in an object stream not read yet), or itself
    // a stream: no usable length, and the data end at endstream, where a
    // reader ends them; the stream is kept.
    EXPECT_EQ(data_len("/Length 12 0 R", "abcde\nendstream endobj"), 5);
    EXPECT_EQ(data_len("/Length 12 0 R", "abcde\nendstream endobj",
                       " 12 0 obj << /Length 1 >> stream\nx\nendstream endobj"),
              5);
}

TEST(Streams, HeadersInsideStreamDataArePruned)
{
    std::string data = "junk 9 0 obj << /Type /Catalog >> endobj junk";
    std::string f = "x 1 0 obj << /Length " + std::to_string(data.size()) + " >> stream\n" + data +
                    "\nendstream endobj\n2 0 obj << >> endobj";
    loaded l(f);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.nums(), (std::vector<int64_t>{1, 2}));
}

namespace {
obj_entry entry(int64_t num, int64_t hdr, int64_t data_off = -1, int64_t data_end = -1,
                int64_t endobj = 100)
{
    obj_entry e;
    memset(&e, 0xff, sizeof e);
    e.num = num;
    e.gen = 0;
    e.hdr_off = hdr;
    e.has_stream = data_off >= 0;
    e.in_objstm = 0;
    e.dict_off = hdr + 1;
    e.stream_kw_off = data_off >= 0 ? data_off - 1 : -1;
    e.data_off = data_off;
    e.data_end = data_end;
    e.endobj_off = endobj;
    return e;
}

std::vector<int64_t> pruned(std::vector<obj_entry> table, bool simple)
{
    doc d;
    memset(&d, 0, sizeof d);
    for (auto &e : table)
        d.objs.push(e);
    simple ? prune_objects_simple(&d) : prune_objects(&d);
    std::vector<int64_t> nums;
    for (int32_t i = 0; i < d.objs.count; i++)
        nums.push_back(d.objs.items[i].num);
    doc_free(&d);
    return nums;
}
} // namespace

TEST(Streams, PruningRulesAndOrder)
{
    struct {
        std::vector<obj_entry> table;
        std::vector<int64_t> kept;
    } cases[] = {
        // A header exactly at another stream's data end stays; one byte
        // before it goes.
        {{entry(1, 0, 10, 20), entry(2, 20)}, {1, 2}},
        {{entry(1, 0, 10, 20), entry(2, 19)}, {1}},
        {{entry(1, 0, 10, 20), entry(2, 10)}, {1}},
        // A stream without endobj goes; removal refills the slot with the
        // last entry, which is tested next.
        {{entry(1, 0), entry(2, 5), entry(3, 30, 40, 50, -1), entry(4, 60), entry(5, 70)},
         {1, 2, 5, 4}},
        // A false stream inside a real one goes; a header inside the false
        // stream's data then only goes if still covered.
        {{entry(1, 0, 10, 100), entry(2, 20, 30, 60), entry(3, 40)}, {1}},
        // The outer stream has no endobj and leaves first, so the inner
        // one's header is no longer covered, while object 3 still lies in the
        // inner stream's data.
        {{entry(1, 0, 10, 100, -1), entry(2, 20, 30, 60), entry(3, 40)}, {2}},
        // Many headers whose dictionaries close at one stream all claim
        // its data: the range counts once per entry, so a header in it
        // stays covered until the last of them leaves.
        {{entry(1, 0, 50, 90), entry(2, 5, 50, 90), entry(3, 10, 50, 90), entry(4, 60)}, {1, 2, 3}},
        {{entry(1, 0, 50, 90, -1), entry(2, 5, 50, 90), entry(3, 60)}, {2}},
        {{entry(1, 0, 50, 90, -1), entry(2, 5, 50, 90, -1), entry(3, 60)}, {}},
        // The same range again after another one in between.
        {{entry(1, 0, 50, 90), entry(2, 5, 20, 30), entry(3, 10, 50, 90), entry(4, 25)}, {1, 2, 3}},
    };
    for (auto &c : cases) {
        EXPECT_EQ(pruned(c.table, false), c.kept);
        EXPECT_EQ(pruned(c.table, true), c.kept);
    }
}

namespace {

// The loader's stages run by hand over bytes that stay f's, each with its
// own whole-file searches (no shared keyword lists): the reference for the
// lists made as the file is read. The caller frees d after clearing d.data.
void load_by_stages(const std::string &f, doc *d)
{
    memset(d, 0, sizeof *d);
    d->trailer_root = d->trailer_info = d->root = -1;
    d->data = (char *)f.data();
    d->size = (int64_t)f.size();
    discover_trailer(d);
    discover_objects(d);
    settle_streams(d);
    expand_object_streams(d);
    select_objects(d);
}

// The two tables hold the same entries.
void expect_same_entries(const doc &a, const doc &b)
{
    ASSERT_EQ(a.objs.count, b.objs.count);
    for (int32_t i = 0; i < a.objs.count; i++) {
        const obj_entry &x = a.objs.items[i], &y = b.objs.items[i];
        ASSERT_EQ(x.num, y.num) << i;
        ASSERT_EQ(x.hdr_off, y.hdr_off) << i;
        ASSERT_EQ(x.dict_close, y.dict_close) << i;
        ASSERT_EQ(x.data_end, y.data_end) << i;
        ASSERT_EQ(x.endobj_off, y.endobj_off) << i;
    }
}

} // namespace

// The file is read in pieces, its keywords listed on the way.
// Keywords, names and headers that straddle the pieces must be found as in
// a file searched whole, by stages that build their own lists.
TEST(LoadDriver, KeywordsAcrossReadPieces)
{
    const size_t piece = 1u << 20; // a multiple of the read size: a boundary of pieces
    std::string f = "%PDF-1.4\n" + fx::obj(1, "<< /Type /Catalog /Pages 2 0 R >>") +
                    fx::obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    int64_t num = 3;
    // Each keyword cut by a piece boundary at several places: filler up to
    // just before the boundary, then an object whose keyword lies across it.
    const std::string words[] = {"endstream", "endobj", " obj", "/Length"};
    for (size_t i = 0; i < 20; i++) {
        size_t boundary = (i + 1) * piece;
        const std::string &w = words[i % 4];
        std::string obj = std::to_string(num++) +
                          " 0 obj << /Length 3 /Encrypt /N >> stream\nabc\nendstream\nendobj\n";
        size_t at = obj.find(w) + (i / 4) * 2 % w.size();
        f += std::string(boundary - at - f.size(), ' ');
        f += obj;
    }
    fx::loaded l(f);
    ASSERT_EQ(l.rc, 0);
    doc d;
    load_by_stages(f, &d);
    EXPECT_EQ(is_encrypted(&d), 0);
    EXPECT_EQ(d.objs.count, 22);
    expect_same_entries(l.d, d);
    d.data = nullptr; // the bytes belong to f
    doc_free(&d);
    // An encryption mark cut by the first boundary anywhere still refuses.
    for (size_t cut = 0; cut <= 9; cut++) {
        std::string g = fx::obj(1, "<< /Type /Catalog >>");
        g += std::string(piece - cut - g.size(), ' ') + "/Encrypt 9 0 R\n";
        fx::loaded e(g);
        EXPECT_NE(e.rc, 0) << cut;
    }
}

// Random files of a few mebibytes, made of the pieces that matter to the
// keyword pass, load as the same stages with their own searches load them,
// wherever the read pieces happen to cut them.
TEST(LoadDriver, RandomLargeFilesLoadAsTheirStagesDo)
{
    const std::string parts[] = {"1 0 obj", " 2 0 obj << /Length 5 >> stream\n", "endstream",
                                 "endobj", " /Encrypt /X", "/Encrypt(", "<<", ">>", "(", ")",
                                 "bj", "ds", "/E", " ", "\n", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
    std::mt19937_64 rng(2026);
    for (int round = 0; round < 4; round++) {
        std::string f = "%PDF-1.4\n";
        while (f.size() < (size_t)(3u << 20) + rng() % 4096)
            f += parts[rng() % (sizeof parts / sizeof *parts)];
        // Half the files end with a whole object, half in the middle of one.
        if (round % 2 == 0)
            f += fx::obj(9, "<< /Type /Catalog >>");
        fx::loaded l(f);
        doc d;
        load_by_stages(f, &d);
        bool plain_refuses = d.objs.count == 0 || is_encrypted(&d);
        EXPECT_EQ(l.rc != 0, plain_refuses) << round;
        EXPECT_EQ(l.rc, 0) << round; // these files hold objects and no encryption mark
        if (l.rc == 0)
            expect_same_entries(l.d, d);
        d.data = nullptr; // the bytes belong to f
        doc_free(&d);
    }
}

namespace {

// Everything a load leaves in a document that its readers may see, with an
// object-stream member's text by its bytes rather than its address.
std::string doc_picture(const doc &d)
{
    std::string p = std::string(d.data, (size_t)d.size) + "|" + std::to_string(d.max_num) + " " +
                    std::to_string(d.root) + " " + std::to_string(d.info) + " " +
                    std::to_string(d.arena.count) + "|";
    for (const obj_entry &e : d.objs) {
        obj_entry x = e;
        if (x.in_objstm)
            x.text = nullptr;
        p += std::string((const char *)&x, sizeof x);
        if (e.in_objstm)
            p += std::string(e.text, (size_t)e.text_len);
    }
    for (int64_t n : d.pages) {
        p += ' ';
        p += std::to_string(n);
    }
    return p;
}

// Inputs that reach every way a load ends: objects in the file and in a
// compressed object stream, a page tree, encryption, no objects at all, and
// a file of several mebibytes (a buffer of huge pages, read in pieces).
std::vector<std::string> load_inputs()
{
    std::string members = "3 0 4 46 ";
    std::string body = "<< /Type /Pages /Kids [4 0 R] /Count 1 >>     << /Type /Page /Parent 3 0 R >>";
    std::string data = members + body;
    std::string objstm = fx::pdf({
        {1, "<< /Type /Catalog /Pages 3 0 R >>"},
        {2, fx::stream_body(" /Type /ObjStm /N 2 /First " + std::to_string(members.size()) +
                                " /Filter /FlateDecode",
                            fx::deflate(data))},
    });
    std::string large = fx::simple_doc();
    large.insert(large.find("1 0 obj"), std::string(5u << 20, ' '));
    return {fx::simple_doc(" /OpenAction 4 0 R", "", {{4, "<< /S /JavaScript /JS (x) >>"}}),
            objstm,
            large,
            fx::pdf({{1, "<< /Type /Catalog >>"}}, "<< /Root 1 0 R /Encrypt 2 0 R >>"),
            "no objects here",
            "1",
            ""};
}

} // namespace

// A load from memory is the load of a file with the same bytes: the same
// document, or the same message with the name in place of the path.
TEST(LoadDriver, BufferLoadsAsTheFileWithItsBytes)
{
    int i = 0;
    for (const std::string &bytes : load_inputs()) {
        std::string path = fx::write_temp("same.pdf", bytes);
        doc a, b;
        quarlen_init();
        int ra = doc_load(path.c_str(), &a);
        std::string ea = err();
        quarlen_init();
        int rb = doc_load_buffer(bytes.data(), (int64_t)bytes.size(), path.c_str(), &b);
        std::string eb = err();
        ASSERT_EQ(ra, rb) << i;
        EXPECT_EQ(ea, eb) << i;
        if (ra == 0) {
            EXPECT_TRUE(doc_picture(a) == doc_picture(b)) << i;
            EXPECT_EQ(a.pages.count, i < 3 ? 1 : 0) << i;
            doc_free(&a);
            doc_free(&b);
        }
        i++;
    }
    doc d;
    EXPECT_EQ(doc_load_buffer(nullptr, 5, "x", &d), -1);
    EXPECT_EQ(err(), "empty input file: x");
    EXPECT_EQ(doc_load_buffer("1 0 obj", 7, nullptr, &d), -1);
    EXPECT_EQ(err(), "NULL path argument");
}

// A load from memory whose nth allocation fails ends as a file's load does:
// the whole document when only a spare allocation failed, else a failure
// the caller sees (a message, or a counted failure), and nothing leaked.
TEST(LoadDriver, BufferLoadEndsWellAtEveryAllocationFailure)
{
    for (const std::string &bytes : load_inputs()) {
        if (bytes.size() > (1u << 20))
            continue; // the small inputs reach every stage already
        doc d;
        mem_fail_at(0);
        int want_rc = doc_load_buffer(bytes.data(), (int64_t)bytes.size(), "in.pdf", &d);
        std::string want = want_rc == 0 ? doc_picture(d) : err();
        if (want_rc == 0)
            doc_free(&d);
        long points = 0;
        for (long n = 1; n < 10000; n++) {
            unsigned long failures = mem_failures();
            mem_fail_at(n);
            int rc = doc_load_buffer(bytes.data(), (int64_t)bytes.size(), "in.pdf", &d);
            bool reached = mem_fail_reached() != 0;
            mem_fail_at(0);
            if (rc != 0) {
                EXPECT_TRUE(err() == "read error on in.pdf" || err() == "out of memory" || err() == want ||
                            err() == std::string(no_objects_message) + "in.pdf")
                    << n << ": " << err();
            } else {
                if (mem_failures() == failures) {
                    EXPECT_TRUE(doc_picture(d) == want) << n;
                }
                doc_free(&d);
            }
            if (!reached)
                break;
            points++;
        }
        // Every input with bytes allocates at least its buffer.
        EXPECT_GE(points, bytes.empty() ? 0 : 1);
        if (want_rc == 0) {
            EXPECT_GT(points, 5);
        }
    }
}

TEST(Streams, IndexedPruningMatchesPlainPruning)
{
    // Random files of nested and overlapping streams and headers.
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; round++) {
        std::string f = "%PDF\n";
        int parts = 2 + (int)rnd(30);
        for (int i = 0; i < parts; i++) {
            int kind = (int)rnd(5);
            int num = 1 + (int)rnd(20);
            if (kind == 0)
                f += std::to_string(num) + " 0 obj << /Length " + std::to_string(rnd(60)) +
                     " >> stream\n";
            else if (kind == 1)
                f += "\nendstream\n";
            else if (kind == 2)
                f += " endobj ";
            else if (kind == 3)
                f += std::to_string(num) + " 0 obj << /A 1 >> ";
            else
                f += std::string(rnd(20), 'x');
        }
        doc a, b;
        if (fx::load_bytes(f, &a) != 0)
            continue;
        doc_free(&a);
        // Re-run discovery and extents by hand to compare the two prunings.
        std::string path = fx::write_temp("prune.pdf", f);
        memset(&a, 0, sizeof a);
        memset(&b, 0, sizeof b);
        a.data = (char *)f.data();
        a.size = (int64_t)f.size();
        b = a;
        discover_objects(&a);
        discover_objects(&b);
        settle_stream_extents(&a);
        settle_stream_extents(&b);
        prune_objects(&a);
        prune_objects_simple(&b);
        ASSERT_EQ(a.objs.count, b.objs.count) << f;
        for (int32_t i = 0; i < a.objs.count; i++)
            ASSERT_EQ(memcmp(&a.objs.items[i], &b.objs.items[i], sizeof(obj_entry)), 0) << f;
        free(a.objs.items);
        free(b.objs.items);
    }
}

// Files as producers write them, streams and all, with now and then a
// header inside a stream's data, a stream without endobj, a length that
// overshoots or a header just at a data end: the pruning that first looks
// whether it keeps everything must give the plain pruning's table.
TEST(Streams, PruningOfOrdinaryFilesMatchesPlainPruning)
{
    std::mt19937 rng(99);
    int untouched = 0, changed = 0;
    for (int round = 0; round < 400; round++) {
        std::string f = "%PDF-1.7\n";
        int n = 2 + (int)(rng() % 20);
        for (int i = 1; i <= n; i++) {
            std::string data(rng() % 40, 'd');
            switch (rng() % 12) {
            case 0: // a false header inside the data
                data += " 9 0 obj << /A 1 >> endobj ";
                break;
            case 1: // no endobj after the data
                f += std::to_string(i) + " 0 obj << /Length " + std::to_string(data.size()) +
                     " >> stream\n" + data + "\nendstream\n";
                continue;
            case 2: // a length that lands past endstream, on endobj
                f += std::to_string(i) + " 0 obj << /Length " + std::to_string(data.size() + 11) +
                     " >> stream\n" + data + "\nendstream\nendobj\n";
                continue;
            case 3: // the next header right at the data end
                f += std::to_string(i) + " 0 obj << /Length " + std::to_string(data.size()) +
                     " >> stream\n" + data;
                f += std::to_string(100 + i) + " 0 obj 5 endobj\nendstream\nendobj\n";
                continue;
            default:
                break;
            }
            if (rng() % 3 == 0)
                f += fx::obj(i, "<< /Type /Annot /Rect [0 0 1 1] >>");
            else
                f += fx::obj(i, fx::stream_body("", data));
        }
        doc a, b;
        memset(&a, 0, sizeof a);
        a.data = (char *)f.data();
        a.size = (int64_t)f.size();
        discover_objects(&a);
        settle_stream_extents(&a);
        b = a;
        b.objs.items = (obj_entry *)malloc(sizeof(obj_entry) * (size_t)(a.objs.count + 1));
        memcpy(b.objs.items, a.objs.items, sizeof(obj_entry) * (size_t)a.objs.count);
        int32_t before = a.objs.count;
        prune_objects(&a);
        prune_objects_simple(&b);
        ASSERT_EQ(a.objs.count, b.objs.count) << f;
        EXPECT_EQ(memcmp(a.objs.items, b.objs.items, sizeof(obj_entry) * (size_t)a.objs.count), 0)
            << f;
        (a.objs.count == before ? untouched : changed)++;
        free(a.objs.items);
        free(b.objs.items);
    }
    // Both kinds of table were met.
    EXPECT_GT(untouched, 20);
    EXPECT_GT(changed, 100);
}

// ---- selection, encryption, catalog -----------------------------------

TEST(Selection, LaterFileDefinitionWins)
{
    loaded l("x 5 0 obj (old) endobj 5 0 obj (new) endobj 1 0 obj << /Type /Catalog >> endobj");
    ASSERT_EQ(l.rc, 0);
    EXPECT_NE(l.body(5).find("(new)"), std::string::npos);
    EXPECT_EQ(l.d.objs.count, 2);
}

TEST(Selection, NumberLimit)
{
    loaded l("x 8388608 0 obj 1 endobj 8388607 0 obj 2 endobj");
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.nums(), (std::vector<int64_t>{8388607}));
    EXPECT_EQ(l.d.max_num, 8388607);
}

// The index the selection leaves is made in the block that tallied the
// file's definitions by number: it answers every number as a walk over the
// table does, with and without object streams (the tally of their members
// is made only where there are some), with repeated numbers, and with the
// highest number dropped, so that the block is larger than the index.
TEST(Selection, TheIndexAnswersAsAWalkOverTheTable)
{
    auto objstm = [](int64_t num, const std::vector<std::pair<int64_t, std::string>> &ms) {
        std::string pairs, body;
        for (const auto &[n, text] : ms) {
            pairs += std::to_string(n) + " " + std::to_string(body.size()) + " ";
            body += text + " ";
        }
        std::string data = pairs + body;
        return " " + std::to_string(num) + " 0 obj << /Type /ObjStm /N " + std::to_string(ms.size()) +
               " /First " + std::to_string(pairs.size()) + " /Length " + std::to_string(data.size()) +
               " >>\nstream\n" + data + "\nendstream\nendobj";
    };
    const std::string plain = "x 5 0 obj (a) endobj 3 0 obj (b) endobj 5 0 obj (c) endobj "
                              "1 0 obj << /Type /Catalog >> endobj 40 0 obj (d) endobj";
    const std::string files[] = {
        plain,
        plain + objstm(900, {{3, "(m3)"}, {7, "(m7)"}, {12, "(m12)"}}), // the container is highest
        plain + objstm(60, {{5, "(m5)"}, {40, "(m40)"}}),             // every member shadowed
        "x 1 0 obj << /Type /Catalog >> endobj" + objstm(2, {{8, "(a)"}, {8, "(b)"}, {4, "(c)"}}),
    };
    int members = 0;
    for (const std::string &f : files) {
        loaded l(f);
        ASSERT_EQ(l.rc, 0) << f;
        const objvec &t = l.d.objs;
        ASSERT_NE(t.index, nullptr) << f;
        EXPECT_EQ(t.index_slots, l.d.max_num + 1) << f;
        members += l.find(12) && l.find(12)->in_objstm;
        members += l.find(8) && l.find(8)->in_objstm;
        for (int64_t n = -1; n <= l.d.max_num + 2; n++) {
            const obj_entry *walk = nullptr;
            for (int32_t i = 0; i < t.count && !walk; i++)
                if (t.items[i].num == n)
                    walk = &t.items[i];
            EXPECT_EQ(objs_find(&t, n), walk) << f << "\nnumber " << n;
        }
    }
    EXPECT_EQ(members, 2); // the object streams were read
    // A block of zeros handed over: larger than needed, or too small
    // (freed, lookups stay walks).
    obj_entry items[4];
    const int64_t nums[] = {4, 2, 4, 0};
    for (int i = 0; i < 4; i++) {
        items[i] = blank_entry();
        items[i].num = nums[i];
    }
    objvec v = {};
    v.items = items;
    v.count = 4;
    int32_t *block = (int32_t *)mem_calloc(10, sizeof(int32_t));
    ASSERT_NE(block, nullptr);
    objvec_build_index_in(&v, 4, block, 10);
    ASSERT_NE(v.index, nullptr);
    EXPECT_EQ(v.index_slots, 5);
    EXPECT_EQ(objs_find(&v, 4), &items[0]);
    EXPECT_EQ(objs_find(&v, 2), &items[1]);
    EXPECT_EQ(objs_find(&v, 0), &items[3]);
    EXPECT_EQ(objs_find(&v, 3), nullptr);
    EXPECT_EQ(objs_find(&v, 7), nullptr);
    objvec_build_index_in(&v, 4, (int32_t *)mem_calloc(4, sizeof(int32_t)), 4);
    EXPECT_EQ(v.index, nullptr);
    EXPECT_EQ(objs_find(&v, 4), &items[0]);
    objvec_drop_index(&v);
}

TEST(Selection, OnlyDroppedObjectsMeansNoObjects)
{
    loaded l("x 8388608 0 obj 1 endobj");
    EXPECT_EQ(l.rc, -1);
}

TEST(Encryption, WholeFileSearch)
{
    struct {
        const char *extra;
        bool refused;
    } cases[] = {
        {"/Encrypt 12 0 R", true},   {"/Encrypt << /V 1 >>", true}, {"/Encrypt /None", false},
        {"/EncryptMetadata true", false}, {"/Encrypt", false},
    };
    for (auto &c : cases) {
        std::string f = "x 1 0 obj << /Type /Catalog >> endobj 2 0 obj << /Length 20 >> stream\n" +
                        std::string(c.extra);
        loaded l(f);
        EXPECT_EQ(l.rc != 0, c.refused) << c.extra;
    }
}

TEST(Catalog, Fallbacks)
{
    // Trailer names a missing object: the first object naming /Catalog wins
    // (here a content stream standing before the real catalog).
    std::string f = fx::pdf({{4, fx::stream_body("", "(/Catalog) Tj")}, {6, "<< /Type /Catalog >>"}},
                            "<< /Root 40 0 R /Info 41 0 R >>");
    loaded l(f);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.d.root, 4);
    EXPECT_EQ(l.d.info, -1);

    loaded none(fx::pdf({{3, "<< /A 1 >>"}}, "<< >>"));
    ASSERT_EQ(none.rc, 0);
    EXPECT_EQ(none.d.root, 1);
}

// ---- page tree ------------------------------------------------------------

TEST(PageTree, OrderAndFailureRules)
{
    struct {
        std::vector<std::pair<int64_t, std::string>> objs;
        std::vector<int64_t> pages;
    } cases[] = {
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Pages /Kids [5 0 R] >>"},
          {5, "<< /Type /Page >>"}},
         {3, 5}},
        // The catalog itself is the top node.
        {{{1, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}}, {3}},
        // A kid that names no object is passed over, as readers pass it.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 9 0 R 4 0 R] >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Page >>"}},
         {3, 4}},
        // A node listing itself is passed over the second time.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R] >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Page >>"}},
         {3, 4}},
        // The same page twice stands twice; a kid typed otherwise, without
        // /Kids, is a page to a reader (qpdf shows it), and one that is no
        // dictionary is passed over.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R 3 0 R] >>"},
          {3, "<< /Type /Page >>"},
          {5, "<< /Type /Annot >>"},
          {6, "12"}},
         {3, 5, 3}},
        // Untyped, or typed otherwise, with a /Kids array: a node, the top
        // one included.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Annot /Kids [5 0 R] >>"},
          {5, "<< /MediaBox [0 0 9 9] >>"}},
         {3, 5}},
        // A page written inline in /Kids is listed apart (inline_pages);
        // the kids around it are read on.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R] >>"},
          {3, "<< /Type /Page >>"}},
         {3}},
        // /Page_1 is a page by its /Type; /PageX and /Pagesx, without /Kids,
        // are pages as a reader takes them.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>"},
          {3, "<< /Type /Page_1 >>"},
          {4, "<< /Type /PageX >>"},
          {5, "<< /Type /Pagesx >>"}},
         {3, 4, 5}},
        // /Pages 0 0 R is passed over for a later /Pages.
        {{{1, "<< /Type /Catalog /Pages 0 0 R /Pages 6 0 R >>"},
          {6, "<< /Type /Pages /Kids [7 0 R] >>"},
          {7, "<< /Type /Page >>"}},
         {7}},
        // A nested /Type does not classify; the kids' /Kids needs '['.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids 5 0 R /Kids [3 0 R] >>"},
          {3, "<< /R << /Type /Pages >> /Type /Page >>"}},
         {3}},
        // No /Pages at all, and a missing top node.
        {{{1, "<< /Type /Catalog >>"}}, {}},
        {{{1, "<< /Type /Catalog /Pages 8 0 R >>"}}, {}},
    };
    for (auto &c : cases) {
        loaded l(fx::pdf(c.objs));
        ASSERT_EQ(l.rc, 0);
        EXPECT_EQ(l.pages(), c.pages) << fx::pdf(c.objs);
    }
}

// Pages written inline in /Kids: where their bytes stand, with the node
// that lists them. One in a node whose dictionary never closes, which the
// edits could not rewrite, ends the walk there, before any kid of that
// node (7 and 8) is visited.
TEST(PageTree, InlinePagesAreListedWithTheirNode)
{
    loaded l(fx::pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [<< /Type /Page /A (x) >> 3 0 R 4 0 R] >>"},
                      {3, "<< /Type /Page >>"},
                      {4, "<< /Type /Pages /Kids [<< /Type /Page /B [1] >> 5 0 R 6 0 R] >>"},
                      {5, "<< /Type /Page >>"},
                      {6, "<< /Type /Pages /Kids [7 0 R << /Type /Page >> 8 0 R]"},
                      {7, "<< /Type /Page >>"},
                      {8, "<< /Type /Page >>"}}));
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.pages(), (std::vector<int64_t>{3, 5}));
    std::vector<std::pair<int64_t, std::string>> got;
    for (const inline_page &ip : l.d.inline_pages)
        got.push_back({ip.node, std::string(ip.text.p, (size_t)ip.text.n)});
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, std::string>>{{2, "<< /Type /Page /A (x) >>"},
                                                                 {4, "<< /Type /Page /B [1] >>"}}));
}

TEST(PageTree, DeepChainDoesNotExhaustTheStack)
{
    // 100,000 nested nodes, one page at the bottom.
    const int depth = 100000;
    std::string f = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    for (int n = 2; n < depth + 2; n++)
        f += std::to_string(n) + " 0 obj << /Type /Pages /Kids [" + std::to_string(n + 1) +
             " 0 R] >> endobj\n";
    f += std::to_string(depth + 2) + " 0 obj << /Type /Page >> endobj\n";
    loaded l(f);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.pages(), (std::vector<int64_t>{depth + 2}));
}

// A cycle: the node reached again is passed over, and the walk goes on.
TEST(PageTree, ACycleIsPassedOver)
{
    loaded l(fx::pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
                      {3, "<< /Type /Pages /Kids [2 0 R] >>"},
                      {4, "<< /Type /Page >>"}}));
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.pages(), (std::vector<int64_t>{4}));
}

// ---- many trailers ----------------------------------------------------------

namespace {
struct trailer_facts {
    int64_t root, info;
    int32_t encrypted;
    bool operator==(const trailer_facts &o) const
    {
        return root == o.root && info == o.info && encrypted == o.encrypted;
    }
};

trailer_facts trailer_of(const std::string &f, bool plain)
{
    doc d;
    memset(&d, 0, sizeof d);
    d.data = (char *)f.data();
    d.size = (int64_t)f.size();
    d.trailer_root = d.trailer_info = -1;
    discover_trailer_with(&d, plain);
    return {d.trailer_root, d.trailer_info, d.encrypted};
}
} // namespace

TEST(Trailer, IndexedTrailersMatchPlainSearch)
{
    // Files of many trailers, startxrefs, names and numbers in random order,
    // with the startxref at the end naming the xref at offset 0.
    const char *pieces[] = {"trailer", "startxref", "/Root", "/Info", "/Encrypt", " 5 0 R",
                            " -2",     " /X",       "<<",    ">>",    "\n",       "/Rooted",
                            "7",       "x",         " "};
    uint32_t seed = 99;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 400; round++) {
        std::string f = "xref\n";
        int n = 20 + (int)rnd(200); // past the count read plainly
        for (int i = 0; i < n; i++)
            f += pieces[rnd(sizeof pieces / sizeof *pieces)];
        f += "\nstartxref\n0\n%%EOF";
        ASSERT_TRUE(trailer_of(f, false) == trailer_of(f, true)) << f;
    }
}

TEST(Trailer, AMillionTrailersStayLinear)
{
    std::string f = "xref\n";
    for (int i = 0; i < 1000000; i++)
        f += "trailer << /Root /X ";
    f += "trailer << /Root 3 0 R >>\nstartxref\n0\n%%EOF";
    trailer_facts t = trailer_of(f, false); // the plain search would take hours
    EXPECT_EQ(t.root, 3);
    EXPECT_EQ(t.info, -1);
}

TEST(PageTree, KindsMatchTheTokenWalk)
{
    static const char *parts[] = {"/Type", "/T#79pe", "/#54ype", "/Ty", "/Title", "/Page", "/Pages",
                                  "/Pagesx", "/Page#73", "/P#61ge", " ", "(/Type /Page)", "%/Type /Page\n", "<<", ">>",
                                  "/X 1", "/Parent 2 0 R", "/", "#", "T", "/T", "[/Type /Page]"};
    std::mt19937_64 rng(70);
    std::vector<std::pair<int64_t, std::string>> objs;
    for (int64_t n = 1; n <= 3000; n++) {
        std::string s = "<< ";
        for (int i = 0, k = (int)(rng() % 8); i < k; i++)
            s += parts[rng() % (sizeof parts / sizeof *parts)];
        objs.push_back({n, rng() % 4 ? s + " >>" : s});
    }
    std::string file = "%PDF-1.4\n";
    for (const auto &o : objs)
        file += std::to_string(o.first) + " 0 obj\n" + o.second + (rng() % 5 ? "\nendobj\n" : "\n");
    loaded l(file);
    ASSERT_EQ(l.rc, 0);
    int kinds[3] = {0, 0, 0};
    for (const auto &o : objs) {
        const obj_entry *e = l.find(o.first);
        if (!e)
            continue;
        // The kinds with no text passed over for lacking a /T or /#.
        const int want = obj_type_reading_every(&l.d, e);
        ASSERT_EQ(obj_type(&l.d, e), want) << o.second;
        kinds[want]++;
    }
    EXPECT_GT(kinds[1], 0);
    EXPECT_GT(kinds[2], 0);
    EXPECT_GT(kinds[0], 0);
}
