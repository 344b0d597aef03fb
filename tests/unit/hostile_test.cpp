// Hostile files: decompression bombs, absurd claimed sizes and object
// numbers, deep nesting and long digit runs. Each must load, scan and
// sanitize in reasonable time with bounded memory. Peak memory is measured
// in a child process, so that one case cannot hide behind another; the
// memory bounds are checked only in builds without AddressSanitizer, whose
// shadow memory and quarantine make the figures meaningless.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/base.h"
#include "base/work.h"
#include "rules/rules.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/load.h"
#include "quarlen.h"
#include "sanitize/sanitize.h"
#include "output/output.h"

using namespace quarlen;

#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_ASAN 1
#endif
#endif
#ifndef HOSTILE_ASAN
#define HOSTILE_ASAN 0
#endif

namespace {

struct measured {
    int status = -1;     // the child's exit code, or -1 when it did not exit
    double seconds = 0;  // wall time
    long peak_kb = 0;    // the child's peak resident size
};

// Runs fn in a child process; its result becomes the child's exit code.
measured in_child(const std::function<int()> &fn)
{
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    measured m;
    int st = 0;
    struct rusage ru;
    if (pid > 0 && wait4(pid, &st, 0, &ru) == pid) {
        m.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        m.peak_kb = ru.ru_maxrss;
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return m;
}

// The peak a call may reach: 2 GiB plus sixteen times the input.
long bound_kb(size_t input) { return (2L << 20) + 16L * (long)(input / 1024 + 1); }

std::string objstm(const std::vector<std::pair<int64_t, std::string>> &members,
                   const std::string &pad = "", bool flate = true)
{
    std::string head, body;
    for (auto &m : members) {
        head += std::to_string(m.first) + " " + std::to_string(body.size()) + " ";
        body += m.second;
    }
    std::string data = head + body + pad;
    std::string dict = " /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                       std::to_string(head.size());
    if (flate)
        return fx::stream_body(dict + " /Filter /FlateDecode", fx::deflate(data));
    return fx::stream_body(dict, data);
}

const std::string head_objs = fx::obj(1, "<< /Type /Catalog /Pages 2 0 R >>") +
                              fx::obj(2, "<< /Type /Pages /Kids [3 0 R] >>") +
                              fx::obj(3, "<< /Type /Page >>");

// Scan and every sanitize mode on the file, each in a child process; all
// must succeed within the time and memory bounds. Returns the scan report.
std::string all_calls_bounded(const std::string &name, const std::string &bytes, double max_s)
{
    std::string in = fx::write_temp(name + ".pdf", bytes);
    std::string out = fx::temp_path(name + "-out.pdf");
    std::string report;
    {
        measured m = in_child([&] { return quarlen_scan(in.c_str()) ? 0 : 1; });
        EXPECT_EQ(m.status, 0) << name << " scan";
        EXPECT_LT(m.seconds, max_s) << name << " scan";
        if (!HOSTILE_ASAN) {
            EXPECT_LT(m.peak_kb, bound_kb(bytes.size())) << name << " scan";
        }
        const char *r = quarlen_scan(in.c_str());
        report = r ? r : "";
    }
    for (int mode : {MODE_FULL, MODE_JS, MODE_ATTACHMENTS, MODE_ACTIONS}) {
        measured m = in_child([&] { return sanitize_run(in.c_str(), out.c_str(), mode) == 1 ? 0 : 1; });
        EXPECT_EQ(m.status, 0) << name << " mode " << mode;
        EXPECT_LT(m.seconds, max_s) << name << " mode " << mode;
        if (!HOSTILE_ASAN) {
            EXPECT_LT(m.peak_kb, bound_kb(bytes.size())) << name << " mode " << mode;
        }
        unlink(out.c_str());
    }
    unlink(in.c_str());
    return report;
}

int members_in(const doc &d)
{
    int n = 0;
    for (int32_t i = 0; i < d.objs.count; i++)
        n += d.objs.items[i].in_objstm;
    return n;
}

} // namespace

// Six hundred object streams of one mebibyte each, every one made from
// about a kilobyte: the decoding a load does, every attempt counted, stays
// within 16 MiB plus eight times the file size, and the streams past it are
// treated as unreadable.
TEST(Hostile, ObjectStreamBombsStayWithinTheAllowance)
{
    const std::string pad(1 << 20, ' ');
    std::string one = objstm({{10, "<< /A 1 >>"}}, pad);
    std::string bytes = head_objs;
    const int streams = 600;
    for (int i = 0; i < streams; i++)
        bytes += fx::obj(100 + i, one);
    doc d;
    work_reset();
    ASSERT_EQ(fx::load_bytes(bytes, &d), 0);
    const int64_t work = (16LL << 20) + 8 * (int64_t)bytes.size();
    // Every block kept holds one stream's data; a stream costs its three
    // capacities too small (32, 128 and 512 KiB) besides the MiB it keeps,
    // about 1.7 MiB, and the last attempt is cut to the work left.
    const double per_stream = (double)(pad.size() + 15) + ((32 + 128 + 512) << 10);
    EXPECT_LE((int64_t)g_work[work_bytes_decoded], work);
    EXPECT_GE((double)g_work[work_bytes_decoded], (double)work - per_stream);
    EXPECT_GE(d.arena.count, (int)((double)work / per_stream) - 1);
    EXPECT_LE(d.arena.count, (int)((double)work / per_stream) + 1);
    doc_free(&d);
    all_calls_bounded("bombs", bytes, 60);
}

// Streams that each declare a hundred thousand one-byte members: every
// member's table slot counts against the same allowance as the decoded
// data, so the table stays within it too.
TEST(Hostile, ObjectStreamMembersChargeTheAllowance)
{
    const int n = 100000, streams = 100;
    std::string head, body(n, 'x');
    for (int i = 0; i < n; i++)
        head += "1 " + std::to_string(i) + " ";
    std::string data = head + body;
    std::string one = fx::stream_body(" /Type /ObjStm /N " + std::to_string(n) + " /First " +
                                          std::to_string(head.size()) + " /Filter /FlateDecode",
                                      fx::deflate(data));
    std::string bytes = head_objs;
    for (int i = 0; i < streams; i++)
        bytes += fx::obj(100 + i, one);
    std::string path = fx::write_temp("members.pdf", bytes);

    // The stages up to the object streams, to see the table before
    // selection folds the members into one.
    doc d;
    memset(&d, 0, sizeof d);
    d.trailer_root = d.trailer_info = d.root = -1;
    d.size = (int64_t)bytes.size();
    d.data = (char *)mem_malloc(bytes.size());
    ASSERT_NE(d.data, nullptr);
    memcpy(d.data, bytes.data(), bytes.size());
    discover_trailer(&d);
    discover_objects(&d);
    settle_streams(&d);
    expand_object_streams(&d);
    int64_t members = members_in(d);
    int64_t allowance = (512LL << 20) + 8 * d.size;
    int64_t decoded = (int64_t)d.arena.count * (int64_t)data.size();
    EXPECT_GT(members, 0);
    EXPECT_LT(members, (int64_t)streams * n);
    EXPECT_LE(members * (int64_t)sizeof(obj_entry) + decoded, allowance);
    doc_free(&d);
    unlink(path.c_str());
}

// Sizes and numbers a file claims but does not have.
TEST(Hostile, HugeClaimedSizes)
{
    struct shape {
        const char *name;
        std::string body;
    };
    std::vector<shape> shapes = {
        {"first-beyond-data", "<< /Type /ObjStm /N 100000 /First 2000000000 /Length 5 >>\nstream\n1 0 2\nendstream"},
        {"n-huge", "<< /Type /ObjStm /N 99999999999999999999 /First 0 /Length 3 >>\nstream\n1 0\nendstream"},
        {"length-max", "<< /Length 9223372036854775807 >>\nstream\nabc\nendstream"},
        {"length-digits", "<< /Length 99999999999999999999999999 >>\nstream\nabc\nendstream"},
        {"length-min", "<< /Length -9223372036854775808 >>\nstream\nabc\nendstream"},
        {"length-ref-huge", "<< /Length 9223372036854775806 0 R >>\nstream\nabc\nendstream"},
        {"length-array", "<< /Length [9223372036854775807 9223372036854775807] >>\nstream\nabc\nendstream"},
        {"objstm-length-max", "<< /Type /ObjStm /N 1 /First 4 /Length 9223372036854775807 >>\nstream\n9 0 (x)\nendstream"},
    };
    for (const shape &s : shapes) {
        std::string bytes = head_objs + fx::obj(4, s.body);
        EXPECT_EQ(all_calls_bounded(s.name, bytes, 10),
                  "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}")
            << s.name;
    }
}

// Object numbers at and beyond the highest usable one, in a tiny file.
// Overlong digit runs saturate instead of wrapping: 2^64 + 1 is no object 1.
TEST(Hostile, ObjectNumbersNearTheLimit)
{
    std::string bytes = fx::obj(8388607, "<< /Type /Catalog >>") + fx::obj(8388608, "<< /A 1 >>") +
                        "18446744073709551617 0 obj\n<< /Type /Catalog /Wrapped 1 >>\nendobj\n" +
                        std::string(1000, '9') + " 0 obj\n<< >>\nendobj\n";
    doc d;
    ASSERT_EQ(fx::load_bytes(bytes, &d), 0);
    EXPECT_EQ(d.objs.count, 1);
    EXPECT_EQ(d.max_num, 8388607);
    EXPECT_EQ(d.root, 8388607);
    EXPECT_EQ(objs_find(&d.objs, 1), nullptr);
    doc_free(&d);

    // The output lists every number up to 8388607: some 170 MB from a file
    // of a few hundred bytes, written in bounded time and memory.
    all_calls_bounded("bignum", bytes, 30);
}

// The tables by number cover every number up to the highest, but only the
// pages of numbers that have an object may be touched: a file of a few
// hundred bytes whose last object is numbered 8388607 must not take tens
// of megabytes (tables filled with -1 took 44 MB).
TEST(Hostile, AHighObjectNumberTouchesFewPages)
{
    if (HOSTILE_ASAN)
        GTEST_SKIP() << "resident sizes under AddressSanitizer are its own";
    // No cross-reference table: one listing every number would be 168 MB.
    std::string bytes = "%PDF-1.4\n" + fx::obj(1, "<< /Type /Catalog /Pages 2 0 R >>") +
                        fx::obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>") +
                        fx::obj(3, "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>") +
                        fx::obj(4, "<< /Type /Page /Parent 2 0 R /AA << /O 6 0 R >> >>") +
                        fx::obj(5, "<< /Type /Annot /Subtype /Link /A 6 0 R >>") +
                        fx::obj(6, "<< /S /JavaScript /JS (1) >>") + fx::obj(8388607, "(last)") +
                        "trailer\n<< /Root 1 0 R >>\n";
    std::string in = fx::write_temp("highnum.pdf", bytes);
    std::string out = fx::temp_path("highnum-out.pdf");
    measured base = in_child([&] { return quarlen_scan(in.c_str()) ? 0 : 1; });
    ASSERT_EQ(base.status, 0);
    // 8388608 numbers: one byte each is 8 MiB, the index alone 32 MiB.
    EXPECT_LT(base.peak_kb, 16L << 10) << "scan";
    for (int mode : {MODE_FULL, MODE_JS, MODE_ATTACHMENTS, MODE_ACTIONS}) {
        measured m = in_child([&] { return sanitize_run(in.c_str(), out.c_str(), mode) == 1 ? 0 : 1; });
        EXPECT_EQ(m.status, 0) << "mode " << mode;
        EXPECT_LT(m.peak_kb, 24L << 10) << "mode " << mode;
        unlink(out.c_str());
    }
    unlink(in.c_str());
}

// Nesting a million levels deep, in arrays, dictionaries and strings, and
// trees a hundred thousand levels deep: nothing recurses per level.
TEST(Hostile, DeepNesting)
{
    const size_t depth = 1 << 20;
    struct shape {
        const char *name;
        std::string body;
    };
    std::vector<shape> shapes = {
        {"arrays", "<< /Annots " + std::string(depth, '[') + std::string(depth, ']') + " /AA << /O 9 0 R >> >>"},
        {"dicts", "<< /AA " + [&] {
             std::string s;
             for (size_t i = 0; i < depth / 4; i++)
                 s += "<< /A ";
             for (size_t i = 0; i < depth / 4; i++)
                 s += ">> ";
             return s;
         }() + ">>"},
        {"strings", "<< /T " + std::string(depth, '(') + std::string(depth, ')') + " >>"},
        {"open-arrays", "<< /Annots " + std::string(depth, '[')},
    };
    for (const shape &s : shapes) {
        std::string bytes = fx::obj(1, "<< /Type /Catalog /Pages 2 0 R >>") +
                            fx::obj(2, "<< /Type /Pages /Kids [3 0 R] >>") + fx::obj(3, "<< /Type /Page >>") +
                            fx::obj(4, s.body) + fx::obj(5, "<< /Type /Page " + s.body + " >>");
        EXPECT_FALSE(all_calls_bounded(s.name, bytes, 20).empty()) << s.name;
    }

    // A page tree and an embedded-files name tree, each a chain of 100000
    // nodes.
    const int n = 100000;
    std::string bytes = fx::obj(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles " +
                                       std::to_string(n + 10) + " 0 R >> >>");
    for (int i = 2; i < n + 2; i++)
        bytes += fx::obj(i, "<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] >>");
    bytes += fx::obj(n + 2, "<< /Type /Page /AA << /O 1 0 R >> >>");
    for (int i = n + 10; i < 2 * n + 10; i++)
        bytes += fx::obj(i, "<< /Names [(a) 5 0 R] /Kids [" + std::to_string(i + 1) + " 0 R] >>");
    doc d;
    ASSERT_EQ(fx::load_bytes(bytes, &d), 0);
    ASSERT_EQ(d.pages.count, 1);
    EXPECT_EQ(d.pages.items[0], n + 2);
    doc_free(&d);
    EXPECT_EQ(all_calls_bounded("chains", bytes, 30),
              "{\"javascript\":false,\"embedded_files\":100000,\"auto_actions\":1,\"forms\":false}");
}

// Runs of digits far beyond 64 bits: readers saturate, and a saturated
// value lies outside every range a caller accepts.
TEST(Hostile, LongDigitRuns)
{
    std::string digits(10 << 20, '9');
    int64_t cur = 0;
    EXPECT_EQ(parse_int_at({digits.data(), (int64_t)digits.size()}, &cur), INT64_MAX);
    EXPECT_EQ(cur, (int64_t)digits.size());
    std::string neg = "-" + std::string(40, '9');
    cur = 0;
    int64_t v = parse_int_at({neg.data(), (int64_t)neg.size()}, &cur);
    EXPECT_LT(v, -1000000000000000000LL);
    // 2^64 + 5 must not wrap around to 5.
    std::string wrap = "18446744073709551621";
    cur = 0;
    EXPECT_EQ(parse_int_at({wrap.data(), (int64_t)wrap.size()}, &cur), INT64_MAX);

    // As a stream length, as /N and /First, as a page-tree kid, in /Annots.
    std::string bytes = fx::obj(1, "<< /Type /Catalog /Pages 2 0 R >>") +
                        fx::obj(2, "<< /Type /Pages /Kids [" + digits.substr(0, 100) + " 0 R 3 0 R] >>") +
                        fx::obj(3, "<< /Type /Page /Annots [" + digits.substr(0, 5000) + " 0 R 4 0 R] >>") +
                        fx::obj(4, "<< /Subtype /Widget >>") +
                        fx::obj(5, "<< /Length " + digits + " >>\nstream\nabc\nendstream") +
                        fx::obj(6, "<< /Type /ObjStm /N " + digits.substr(0, 30) + " /First " +
                                       digits.substr(0, 30) + " /Length 3 >>\nstream\n7 0\nendstream");
    EXPECT_EQ(all_calls_bounded("digits", bytes, 20),
              "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":true}");
    doc d;
    ASSERT_EQ(fx::load_bytes(bytes, &d), 0);
    const obj_entry *e = objs_find(&d.objs, 5);
    ASSERT_NE(e, nullptr); // the length is unusable, the endstream search finds the data
    EXPECT_EQ(e->data_end - e->data_off, 3);
    doc_free(&d);
}

// A header whose offsets point past the decoded data: the text of an
// object is cut at the end of the data, and one that starts there or
// beyond is dropped. No text reaches outside the block.
TEST(Hostile, ObjectStreamTextsStayInsideTheData)
{
    struct shape {
        const char *header;
        std::vector<std::pair<int64_t, int64_t>> want; // number, text length
    };
    // 21 bytes of data: header (first 10), then 11 bytes of objects.
    std::vector<shape> shapes = {
        {"11 0 12 6 ", {{11, 6}, {12, 5}}},
        {"11 0 12 9 ", {{11, 9}, {12, 2}}},
        {"11 0 12 11", {{11, 11}}},         // 12 starts at the end of the data
        {"11 0 12 99", {{11, 11}}},         // 11 would run to 99: cut; 12 lies beyond
        {"11 5 12 0 ", {{12, 11}}},         // 11 has a negative length
    };
    for (const shape &s : shapes) {
        std::string data = std::string(s.header) + "(abc) [1 2]";
        ASSERT_EQ(data.size(), 21u);
        for (bool flate : {true, false}) {
            std::string dict = " /Type /ObjStm /N 2 /First 10";
            std::string body = flate ? fx::stream_body(dict + " /Filter /FlateDecode", fx::deflate(data))
                                     : fx::stream_body(dict, data);
            doc d;
            ASSERT_EQ(fx::load_bytes(head_objs + fx::obj(20, body), &d), 0);
            EXPECT_EQ(members_in(d), (int)s.want.size()) << s.header;
            for (auto &w : s.want) {
                const obj_entry *e = objs_find(&d.objs, w.first);
                ASSERT_NE(e, nullptr) << s.header;
                EXPECT_EQ(e->text_len, w.second) << s.header << " object " << w.first;
            }
            doc_free(&d);
        }
        all_calls_bounded("objstm-past", head_objs + fx::obj(20, fx::stream_body(
                                              " /Type /ObjStm /N 2 /First 10", data)), 10);
    }
}

// The output buffer's bounds: an append of more than 256 MiB never makes
// it grow, and the whole output never passes 1 GiB, also when the large
// pieces are only referenced. A refused append reads nothing and leaves the
// buffer failed, so the writer writes no file ("out of memory").
TEST(Hostile, OutputBufferLimits)
{
    // Address space that must not be read: any read of it faults.
    const size_t huge = (size_t)3 << 30;
    void *p = mmap(nullptr, huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    const char *untouchable = (const char *)p;

    outbuf b = {};
    buf_str(&b, "%PDF-1.4\n");
    buf_bytes(&b, untouchable, (256u << 20) + 1);
    EXPECT_EQ(b.failed, 1);
    EXPECT_EQ(b.len, 9u);
    EXPECT_LE(b.cap, 1u << 20); // it did not grow
    buf_str(&b, "more");        // later appends are ignored
    EXPECT_EQ(b.len, 9u);
    mem_free(b.buf);

    outbuf c = {};
    out_refs r = {};
    buf_str(&c, "%PDF-1.4\n");
    out_data(&c, &r, untouchable, 600u << 20);
    EXPECT_EQ(c.failed, 0);
    out_data(&c, &r, untouchable, 600u << 20); // 1.2 GiB in all
    EXPECT_EQ(c.failed, 1);
    EXPECT_LT(out_pos(&c, &r), 1u << 30);
    mem_free(c.buf);
    mem_free(r.items);
    munmap(p, huge);
}

// Headers whose dictionaries never close, through an open "<<", a lone
// "<" or an unterminated string: discovery must not search the rest of the
// file once per header (100000 such headers once took over half a minute).
TEST(Hostile, UnclosedDictionariesStayLinear)
{
    for (const char *h : {"1 0 obj << ", "1 0 obj < ", "1 0 obj << ("}) {
        std::string bytes = head_objs;
        for (int i = 0; i < 100000; i++)
            bytes += h;
        all_calls_bounded(h, bytes, 10);
    }
}

// Definitions of one number by the hundred thousand: each set-aside one is
// judged once, and a count is the most one definition shows.
TEST(Hostile, ManyDefinitionsOfTheCatalogAndAPage)
{
    std::string bytes = fx::obj(2, "<< /Type /Pages /Kids [3 0 R] >>");
    for (int i = 0; i < 50000; i++) {
        bytes += fx::obj(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 4 0 R /AA << /WC 4 0 R >> >>");
        bytes += fx::obj(3, "<< /Type /Page /AA << /O 4 0 R /C 4 0 R >> /Annots [5 0 R] >>");
        bytes += fx::obj(5, "<< /Subtype /FileAttachment /FS << /F (a) >> >>");
    }
    bytes += fx::obj(4, "<< /S /JavaScript /JS (x) >>");
    std::string r = all_calls_bounded("many-definitions", bytes, 10);
    // The catalog's two and the page's two, once each; the attachment's
    // inline file specification counts for the page and for every
    // set-aside definition of the annotation, as a reader might use any.
    EXPECT_EQ(r.substr(0, r.find(",\"embedded_files\"")), "{\"javascript\":true");
    EXPECT_NE(r.find("\"auto_actions\":4,"), std::string::npos) << r;
}

// Set-aside definitions of the catalog nested one in the next: reading each
// one's dictionary would cost the square of the file; past a budget of
// twice the file the rest are judged by the names they hold.
TEST(Hostile, NestedDefinitionsOfTheCatalog)
{
    const int n = 30000;
    std::string bytes = fx::obj(2, "<< /Type /Pages /Kids [3 0 R] >>") + fx::obj(3, "<< /Type /Page >>");
    for (int i = 0; i < n; i++)
        bytes += "1 0 obj << /Type /Catalog /Pages 2 0 R /X ";
    for (int i = 0; i < n; i++)
        bytes += i == n / 2 ? " /OpenAction 4 0 R >> " : " >> ";
    bytes += "\nendobj\n" + fx::obj(4, "<< /S /GoTo /D [3 0 R /Fit] >>");
    std::string in = fx::write_temp("nested-definitions.pdf", bytes);
    measured m = in_child([&] { return quarlen_scan(in.c_str()) ? 0 : 1; });
    EXPECT_EQ(m.status, 0);
    EXPECT_LT(m.seconds, 2); // each dictionary read: about 5 s here
    const char *r = quarlen_scan(in.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}");
    unlink(in.c_str());
}
