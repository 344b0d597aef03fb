// The output writer on hand-built documents: the whole-file layout, each
// body rule, the cross-reference table and trailer, generation numbers, the
// output buffer's bounds and the writer's allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/base_testing.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/load.h"
#include "quarlen.h"
#include "sanitize/sanitize.h"
#include "output/output.h"

using namespace quarlen;

namespace {

// A document assembled by hand: the bytes, and entries whose offsets the
// test states itself, so the writer is checked apart from the loader.
struct handdoc {
    doc d;
    std::string bytes;
    std::unique_ptr<decisions> dec;

    explicit handdoc(const std::string &b) : bytes(b)
    {
        memset(&d, 0, sizeof d);
        d.data = (char *)mem_malloc(b.size() ? b.size() : 1);
        memcpy(d.data, b.data(), b.size());
        d.size = (int64_t)b.size();
        d.root = 1;
        d.info = -1;
    }
    ~handdoc()
    {
        dec.reset();
        doc_free(&d);
    }
    int64_t at(const std::string &s, int64_t from = 0) const
    {
        size_t p = bytes.find(s, (size_t)from);
        EXPECT_NE(p, std::string::npos) << s;
        return (int64_t)p;
    }
    static obj_entry blank_entry(int64_t num, int64_t gen)
    {
        obj_entry e;
        memset(&e, 0, sizeof e);
        e.num = num;
        e.gen = gen;
        e.hdr_off = e.dict_off = e.stream_kw_off = e.data_off = -1;
        e.data_end = e.endobj_off = -1;
        return e;
    }
    void push(const obj_entry &e)
    {
        d.objs.push(e);
        if (e.num > d.max_num)
            d.max_num = e.num;
    }
    // An object without a stream whose header reads "<num> <gen> obj".
    void plain(int64_t num, int64_t gen = 0)
    {
        std::string hdr = std::to_string(num) + " " + std::to_string(gen) + " obj";
        obj_entry e = blank_entry(num, gen);
        e.hdr_off = at(hdr);
        int64_t body = e.hdr_off + (int64_t)hdr.size();
        while (body < d.size && strchr(" \r\n\t", bytes[(size_t)body]))
            body++;
        if (bytes[(size_t)body] == '<')
            e.dict_off = body;
        e.endobj_off = at("endobj", body);
        push(e);
    }
    // A stream object: dictionary, "stream" and LF, data up to "\nendstream".
    void stream(int64_t num, int64_t gen = 0)
    {
        std::string hdr = std::to_string(num) + " " + std::to_string(gen) + " obj";
        obj_entry e = blank_entry(num, gen);
        e.hdr_off = at(hdr);
        e.dict_off = at("<", e.hdr_off);
        e.stream_kw_off = at("stream", e.dict_off);
        e.data_off = e.stream_kw_off + 7;
        e.data_end = at("\nendstream", e.data_off);
        e.endobj_off = at("endobj", e.data_end);
        e.has_stream = 1;
        push(e);
    }
    // An object-stream member whose text is text (kept alive by the test).
    void member(int64_t num, const std::string &text)
    {
        obj_entry e = blank_entry(num, 0);
        e.in_objstm = 1;
        char *block = (char *)arena_alloc(&d.arena, (int64_t)text.size() + 1);
        memcpy(block, text.data(), text.size());
        e.text = block;
        e.text_len = (int64_t)text.size();
        push(e);
    }
    void tables()
    {
        dec = std::make_unique<decisions>(d.max_num);
    }
    void replace(int64_t n, const char *text)
    {
        tables_if_needed();
        size_t len = strlen(text) + 1;
        char *t = (char *)mem_malloc(len);
        memcpy(t, text, len);
        dec->store(n, t);
    }
    void set_blank(int64_t n)
    {
        tables_if_needed();
        dec->mark(n, BLANK_EMPTY);
    }
    void tables_if_needed()
    {
        if (!dec || dec->last() != d.max_num)
            tables();
    }
    // Writes the output and returns it ("" on failure).
    std::string write(int *result = nullptr)
    {
        tables_if_needed();
        std::string out = fx::temp_path("out.pdf");
        int rc = write_output(&d, *dec, out.c_str());
        if (result)
            *result = rc;
        return rc ? fx::read_file(out) : "";
    }
};

const std::string head = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";

// The bytes written for object n: from its header line up to the xref or
// the next header line.
std::string object_bytes(const std::string &out, int64_t n, int64_t gen = 0)
{
    std::string hdr = std::to_string(n) + " " + std::to_string(gen) + " obj\n";
    size_t p = out.find(hdr);
    if (p == std::string::npos)
        return "<missing>";
    size_t end = out.find("endobj\n", p);
    return out.substr(p + hdr.size(), end + 7 - p - hdr.size());
}

} // namespace

// ---- the whole file -------------------------------------------------------

TEST(Writer, WholeFileLayoutIsPinned)
{
    handdoc h("%PDF-1.7\n"
              "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
              "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
              "3 0 obj\n<< /Length 4 0 R >>\nstream\nabcde\nendstream\nendobj\n"
              "4 0 obj\n5\nendobj\n"
              "6 0 obj\n<< /Producer (x) >>\nendobj\n");
    h.plain(1);
    h.plain(2);
    h.stream(3);
    h.plain(4);
    h.plain(6);
    h.d.info = 6;
    std::string expected = head +
                           // offset 15
                           "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\n\nendobj\n"
                           // offset 65
                           "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\n\nendobj\n"
                           // offset 118
                           "3 0 obj\n<<  /Length 5>>\nstream\nabcde\nendstream\nendobj\n"
                           // offset 172
                           "4 0 obj\n5\n\nendobj\n"
                           // offset 190
                           "6 0 obj\n<< /Producer (x) >>\n\nendobj\n"
                           // offset 226
                           "xref\n0 7\n"
                           "0000000000 65535 f \n"
                           "0000000015 00000 n \n"
                           "0000000065 00000 n \n"
                           "0000000118 00000 n \n"
                           "0000000172 00000 n \n"
                           "0000000000 65535 f \n"
                           "0000000190 00000 n \n"
                           "trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n226\n%%EOF\n";
    EXPECT_EQ(h.write(), expected);
}

TEST(Writer, EmptyTableStillGivesAValidSkeleton)
{
    handdoc h("x");
    h.d.max_num = 0;
    EXPECT_EQ(h.write(), head + "xref\n0 1\n0000000000 65535 f \n"
                                "trailer\n<< /Size 1 /Root 1 0 R >>\nstartxref\n15\n%%EOF\n");
}

// ---- body rules -----------------------------------------------------------

TEST(Writer, PlainBodies)
{
    struct body_case {
        const char *name;
        std::string input; // one object numbered 1
        std::string body;  // what follows "1 0 obj\n"
    };
    const body_case cases[] = {
        {"dictionary and one LF keeps the LF", "1 0 obj\n<< /A 1 >>\nendobj\n",
         "<< /A 1 >>\n\nendobj\n"},
        {"no dictionary: white space after obj skipped", "1 0 obj \r\n\t [1 2]  endobj\n",
         "[1 2]  \nendobj\n"},
        {"empty body", "1 0 objendobj\n", "\nendobj\n"},
        {"white space only", "1 0 obj\n\nendobj\n", "\nendobj\n"},
        {"a comment after obj is white space before the body", "1 0 obj %c\n<< >>endobj",
         "<< >>\nendobj\n"},
    };
    for (const auto &c : cases) {
        handdoc h(c.input);
        h.plain(1);
        EXPECT_EQ(object_bytes(h.write(), 1), c.body) << c.name;
    }
}

TEST(Writer, PlainBodyWithoutEndobjRunsToTheEndOfTheFile)
{
    handdoc h("1 0 obj\n<< /A 1 >> tail");
    obj_entry e = handdoc::blank_entry(1, 0);
    e.hdr_off = 0;
    e.dict_off = 8;
    h.push(e);
    std::string out = h.write();
    EXPECT_NE(out.find("1 0 obj\n<< /A 1 >> tail\nendobj\nxref\n"), std::string::npos);
}

TEST(Writer, StreamBodies)
{
    struct stream_case {
        const char *name;
        std::string input;
        std::string body;
    };
    const stream_case cases[] = {
        {"direct Length corrected", "1 0 obj\n<< /Length 99 /F /X >>\nstream\nabc\nendstream\nendobj",
         "<< /F /X  /Length 3>>\nstream\nabc\nendstream\nendobj\n"},
        {"indirect Length replaced by the real size",
         "1 0 obj\n<< /Length 2 0 R >>\nstream\nabcd\nendstream\nendobj",
         "<<  /Length 4>>\nstream\nabcd\nendstream\nendobj\n"},
        {"missing Length added", "1 0 obj\n<< /Type /XObject >>\nstream\nab\nendstream\nendobj",
         "<< /Type /XObject  /Length 2>>\nstream\nab\nendstream\nendobj\n"},
        {"Length1 is not Length", "1 0 obj\n<< /Length1 7 /Length 1 >>\nstream\nz\nendstream\nendobj",
         "<< /Length1 7  /Length 1>>\nstream\nz\nendstream\nendobj\n"},
        {"no data", "1 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj",
         "<<  /Length 0>>\nstream\n\nendstream\nendobj\n"},
        {"NUL in the dictionary becomes a space",
         std::string("1 0 obj\n<< /A\0/B >>\nstream\nq\nendstream\nendobj", 45),
         "<< /A /B  /Length 1>>\nstream\nq\nendstream\nendobj\n"},
    };
    for (const auto &c : cases) {
        handdoc h(c.input);
        h.stream(1);
        EXPECT_EQ(object_bytes(h.write(), 1), c.body) << c.name;
    }
}

TEST(Writer, StreamDataIsCopiedByteForByte)
{
    std::string data;
    for (int i = 0; i < 256; i++)
        data += (char)i;
    data += "endobj\nendstream"; // inside the data bounds, so copied too
    handdoc h("1 0 obj\n<<>>\nstream\n" + data + "\nendstream\nendobj\n");
    obj_entry e = handdoc::blank_entry(1, 0);
    e.hdr_off = 0;
    e.dict_off = 8;
    e.stream_kw_off = 13;
    e.data_off = 20;
    e.data_end = 20 + (int64_t)data.size();
    e.endobj_off = e.data_end + 11;
    e.has_stream = 1;
    h.push(e);
    std::string out = h.write();
    std::string want = "1 0 obj\n<< /Length " + std::to_string(data.size()) + ">>\nstream\n" +
                       data + "\nendstream\nendobj\nxref";
    EXPECT_NE(out.find(want), std::string::npos);
}

TEST(Writer, LargeStreamDataGoOutByReference)
{
    // Data above the reference threshold are written from the input's
    // bytes in place; the file must be the same as if they were copied,
    // offsets included.
    std::string data;
    for (size_t i = 0; i < 3 * out_ref_min + 7; i++)
        data += (char)(i * 131 % 251);
    std::string small = "tiny";
    handdoc h("1 0 obj\n<< /Type /Catalog >>\nendobj\n"
              "2 0 obj\n<< /Length 1 >>\nstream\n" + data + "\nendstream\nendobj\n"
              "3 0 obj\n<< /Length 4 >>\nstream\n" + small + "\nendstream\nendobj\n"
              "4 0 obj\n<< /Length 1 >>\nstream\n" + data + "\nendstream\nendobj\n"
              "5 0 obj\n(end)\nendobj\n");
    h.plain(1);
    h.stream(2);
    h.stream(3);
    h.stream(4);
    h.plain(5);
    std::string o1 = "1 0 obj\n<< /Type /Catalog >>\n\nendobj\n";
    std::string o2 = "2 0 obj\n<<  /Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
                     "\nendstream\nendobj\n";
    std::string o3 = "3 0 obj\n<<  /Length 4>>\nstream\ntiny\nendstream\nendobj\n";
    std::string o4 = "4" + o2.substr(1);
    std::string o5 = "5 0 obj\n(end)\n\nendobj\n";
    size_t off[6];
    off[1] = head.size();
    off[2] = off[1] + o1.size();
    off[3] = off[2] + o2.size();
    off[4] = off[3] + o3.size();
    off[5] = off[4] + o4.size();
    size_t xref = off[5] + o5.size();
    std::string expected = head + o1 + o2 + o3 + o4 + o5 + "xref\n0 6\n0000000000 65535 f \n";
    for (int n = 1; n <= 5; n++) {
        char line[32];
        snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
        expected += line;
    }
    expected += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    EXPECT_EQ(h.write(), expected);
}

TEST(Writer, StreamWhoseDictionaryCannotBeCopied)
{
    // The dictionary never closes inside the file: "<< >>" stands in for
    // it, the data are written unchanged and no Length is added.
    handdoc h("1 0 obj\n<< /A (unclosed >>\nstream\nxyz\nendstream\nendobj");
    h.stream(1);
    EXPECT_EQ(object_bytes(h.write(), 1), "<< >>\nstream\nxyz\nendstream\nendobj\n");

    // dict_off does not point at "<<".
    handdoc g("1 0 obj\n<x>\nstream\nxyz\nendstream\nendobj");
    g.stream(1);
    EXPECT_EQ(object_bytes(g.write(), 1), "<< >>\nstream\nxyz\nendstream\nendobj\n");
}

TEST(Writer, ObjectStreamMemberIsWrittenFromItsText)
{
    handdoc h("1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    h.plain(1);
    h.member(2, "<< /Type /Font /Name (a\nb) >>");
    h.member(3, "42");
    std::string out = h.write();
    EXPECT_EQ(object_bytes(out, 2), "<< /Type /Font /Name (a\nb) >>\nendobj\n");
    EXPECT_EQ(object_bytes(out, 3), "42\nendobj\n");
}

TEST(Writer, ReplacementBeatsBlankBeatsInput)
{
    handdoc h("1 0 obj\n<< /Type /Catalog >>\nendobj\n"
              "2 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n"
              "3 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n"
              "4 0 obj\n<< /S /JavaScript >>\nendobj\n");
    h.plain(1);
    h.stream(2);
    h.stream(3);
    h.plain(4);
    h.replace(1, "<< /Type /Catalog /X 1 >>");
    h.set_blank(1);
    h.set_blank(2);
    h.replace(3, "<< /R 1 >>");
    h.set_blank(4);
    std::string out = h.write();
    EXPECT_EQ(object_bytes(out, 1), "<< /Type /Catalog /X 1 >>\nendobj\n");
    EXPECT_EQ(object_bytes(out, 2), "<< >>\nendobj\n"); // blanked stream loses its data
    EXPECT_EQ(object_bytes(out, 3), "<< /R 1 >>\nendobj\n");
    EXPECT_EQ(object_bytes(out, 4), "<< >>\nendobj\n");
    EXPECT_EQ(out.find("abc"), std::string::npos);
}

// ---- cross-reference table and trailer ------------------------------------

// The offsets and kinds of the xref entries of out, checked for the fixed
// 20-byte form; startxref must point at the xref keyword.
std::vector<std::string> xref_entries(const std::string &out)
{
    size_t sx = out.rfind("startxref\n");
    size_t xref = std::stoul(out.substr(sx + 10));
    EXPECT_EQ(out.compare(xref, 5, "xref\n"), 0);
    size_t line_end = out.find('\n', xref + 5);
    size_t count = std::stoul(out.substr(xref + 7, line_end - xref - 7));
    std::vector<std::string> entries;
    size_t p = line_end + 1;
    for (size_t i = 0; i < count; i++, p += 20) {
        std::string e = out.substr(p, 20);
        EXPECT_EQ(e.size(), 20u);
        EXPECT_EQ(e[10], ' ');
        EXPECT_EQ(e[16], ' ');
        EXPECT_EQ(e.substr(18), " \n");
        entries.push_back(e);
    }
    EXPECT_EQ(out.compare(p, 8, "trailer\n"), 0);
    return entries;
}

TEST(Writer, GapsGetFreeEntriesAndSizeCoversMaxNum)
{
    handdoc h("2 0 obj\n<< /Type /Catalog >>\nendobj\n5 0 obj\n1\nendobj\n");
    h.plain(2);
    h.plain(5);
    h.d.root = 2;
    std::string out = h.write();
    std::vector<std::string> e = xref_entries(out);
    ASSERT_EQ(e.size(), 6u);
    const char *free_entry = "0000000000 65535 f \n";
    EXPECT_EQ(e[0], free_entry);
    EXPECT_EQ(e[1], free_entry);
    EXPECT_EQ(e[2], "0000000015 00000 n \n");
    EXPECT_EQ(e[3], free_entry);
    EXPECT_EQ(e[4], free_entry);
    EXPECT_EQ(e[5].substr(11), "00000 n \n");
    size_t off5 = std::stoul(e[5].substr(0, 10));
    EXPECT_EQ(out.compare(off5, 8, "5 0 obj\n"), 0);
    EXPECT_NE(out.find("<< /Size 6 /Root 2 0 R >>"), std::string::npos);
}

TEST(Writer, ObjectZeroIsNeverWritten)
{
    handdoc h("0 0 obj\n<< /Zero 1 >>\nendobj\n1 0 obj\n<< >>\nendobj\n");
    h.plain(0);
    h.plain(1);
    std::string out = h.write();
    EXPECT_EQ(out.find("/Zero"), std::string::npos);
    EXPECT_EQ(xref_entries(out)[0], "0000000000 65535 f \n");
}

TEST(Writer, RootAndInfoInTheTrailer)
{
    // Root names a number with no object: still /Root 1 0 R, entry 1 free.
    handdoc h("3 0 obj\n<< >>\nendobj\n");
    h.plain(3);
    h.d.root = 1;
    h.d.info = -1;
    std::string out = h.write();
    EXPECT_NE(out.find("trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n"), std::string::npos);
    EXPECT_EQ(xref_entries(out)[1], "0000000000 65535 f \n");

    // An Info number whose object was not written gets no /Info entry.
    h.d.info = 2;
    EXPECT_EQ(h.write().find("/Info"), std::string::npos);
    h.d.info = 3;
    EXPECT_NE(h.write().find("/Root 1 0 R /Info 3 0 R >>"), std::string::npos);
}

TEST(Writer, GenerationNumbersAreKept)
{
    // An object reused by an incremental update carries generation 2; every
    // reference to it says "7 2 R", so its header and xref entry must too.
    handdoc h("1 3 obj\n<< /Type /Catalog /Pages 7 2 R >>\nendobj\n"
              "7 2 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
              "8 70000 obj\n<< /Bad 1 >>\nendobj\n");
    h.plain(1, 3);
    h.plain(7, 2);
    h.plain(8, 70000);
    h.d.info = 7;
    std::string out = h.write();
    EXPECT_NE(out.find("\n1 3 obj\n<< /Type /Catalog /Pages 7 2 R >>"), std::string::npos);
    EXPECT_NE(out.find("\n7 2 obj\n"), std::string::npos);
    // Not a valid generation: written as 0.
    EXPECT_NE(out.find("\n8 0 obj\n<< /Bad 1 >>"), std::string::npos);
    std::vector<std::string> e = xref_entries(out);
    EXPECT_EQ(e[1].substr(10), " 00003 n \n");
    EXPECT_EQ(e[7].substr(10), " 00002 n \n");
    EXPECT_EQ(e[8].substr(10), " 00000 n \n");
    EXPECT_NE(out.find("<< /Size 9 /Root 1 3 R /Info 7 2 R >>"), std::string::npos);
}

TEST(Writer, OffsetsPointAtHeaderLines)
{
    std::string bytes;
    for (int n = 1; n <= 300; n += 3)
        bytes += std::to_string(n) + " 0 obj\n<< /N " + std::to_string(n) + " >>\nendobj\n";
    handdoc h(bytes);
    for (int n = 1; n <= 300; n += 3)
        h.plain(n);
    std::string out = h.write();
    std::vector<std::string> e = xref_entries(out);
    ASSERT_EQ(e.size(), 299u);
    for (int n = 1; n < 299; n++) {
        if (n % 3 == 1) {
            size_t off = std::stoul(e[(size_t)n].substr(0, 10));
            EXPECT_EQ(out.compare(off, 0, ""), 0);
            EXPECT_EQ(out.substr(off, std::to_string(n).size() + 7), std::to_string(n) + " 0 obj\n");
        } else {
            EXPECT_EQ(e[(size_t)n], "0000000000 65535 f \n");
        }
    }
}

// ---- the output buffer ----------------------------------------------------

// The decimal forms the writer puts out two digits at a time, held to the
// C library's: every length, both ends of the range, and the fixed-width
// digits of a cross-reference entry (the last n digits, zeros in front).
TEST(OutBuf, DecimalsMatchTheCLibrary)
{
    std::vector<int64_t> values = {0, 1, 9, 10, 99, 100, 65535, 4294967295, INT64_MAX, INT64_MIN, -1, -10};
    for (int64_t p = 1; p <= INT64_MAX / 10; p *= 10)
        for (int64_t v : {p - 1, p, p + 1, 10 * p - 1})
            values.insert(values.end(), {v, -v});
    uint64_t x = 88172645463325252ull; // xorshift: values of every length
    for (int i = 0; i < 20000; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        values.push_back((int64_t)(x >> (x % 64)));
    }
    for (int64_t v : values) {
        char want[32], got[32];
        snprintf(want, sizeof want, "%lld", (long long)v);
        *put_dec(got, v) = '\0';
        ASSERT_STREQ(got, want) << v;
        if (v < 0)
            continue;
        for (int n : {0, 1, 5, 10, 20}) {
            char pad[32];
            snprintf(pad, sizeof pad, "%020llu", (unsigned long long)v);
            memset(got, 'x', sizeof got);
            put_digits(got, n, (uint64_t)v);
            got[n] = '\0';
            ASSERT_STREQ(got, pad + 20 - n) << v << " in " << n << " digits";
        }
    }
}

TEST(OutBuf, StartsAtOneMiBDoublesAndKeepsANul)
{
    outbuf b = {};
    buf_bytes(&b, "ab", 2);
    EXPECT_EQ(b.cap, 1u << 20);
    EXPECT_EQ(b.len, 2u);
    EXPECT_EQ(b.buf[2], '\0');
    std::string big((1u << 20) + 5, 'x');
    buf_bytes(&b, big.data(), big.size());
    EXPECT_EQ(b.cap, 1u << 21);
    EXPECT_EQ(b.len, big.size() + 2);
    EXPECT_EQ(b.buf[b.len], '\0');
    EXPECT_EQ(memcmp(b.buf, "abxxx", 5), 0);
    EXPECT_FALSE(b.failed);
    // Exactly filling the block but for the NUL needs no growth.
    std::string rest(b.cap - b.len - 1, 'y');
    buf_bytes(&b, rest.data(), rest.size());
    EXPECT_EQ(b.cap, 1u << 21);
    buf_bytes(&b, "z", 1);
    EXPECT_EQ(b.cap, 1u << 22);
    buf_dec(&b, -9223372036854775807LL - 1);
    EXPECT_STREQ(b.buf + b.len - 20, "-9223372036854775808");
    mem_free(b.buf);
}

TEST(OutBuf, ReserveSizesTheFirstBlock)
{
    outbuf b = {};
    buf_reserve(&b, 10);
    EXPECT_EQ(b.cap, 1u << 20);
    mem_free(b.buf);
    outbuf c = {};
    buf_reserve(&c, (5u << 20) + 3);
    EXPECT_EQ(c.cap, (5u << 20) + 3);
    buf_bytes(&c, "q", 1);
    EXPECT_EQ(c.len, 1u);
    mem_free(c.buf);
}

TEST(OutBuf, RefusedAppendsMarkTheBufferFailed)
{
    // More than 256 MiB that does not fit the block: refused without
    // touching the bytes (the pointer is never read).
    char small[8] = "1234567";
    outbuf b = {};
    buf_bytes(&b, small, 3);
    buf_bytes(&b, small, (256ull << 20) + 1);
    EXPECT_TRUE(b.failed);
    EXPECT_EQ(b.len, 3u);
    // Once failed, later appends are ignored.
    buf_bytes(&b, small, 1);
    EXPECT_EQ(b.len, 3u);
    mem_free(b.buf);

    // An append that would take the output and its NUL past 1 GiB. The
    // block is claimed to be 1 GiB already; the refusal comes before any
    // growth or copy, so the claim is never used.
    char block[64] = {};
    outbuf c = {};
    c.buf = block;
    c.cap = 1ull << 30;
    c.len = (1ull << 30) - 16;
    buf_bytes(&c, small, 16);
    EXPECT_TRUE(c.failed);
    EXPECT_EQ(c.len, (1ull << 30) - 16);
}

TEST(OutBuf, AllocationFailuresAreRecorded)
{
    outbuf b = {};
    mem_fail_at(1);
    buf_bytes(&b, "a", 1);
    mem_fail_at(0);
    EXPECT_TRUE(b.failed);
    EXPECT_EQ(b.buf, nullptr);

    outbuf c = {};
    buf_bytes(&c, "a", 1);
    std::string big(1u << 20, 'x');
    mem_fail_at(1);
    buf_bytes(&c, big.data(), big.size());
    mem_fail_at(0);
    EXPECT_TRUE(c.failed);
    EXPECT_EQ(c.len, 1u); // the old block and its bytes are kept
    EXPECT_EQ(c.buf[0], 'a');
    mem_free(c.buf);
}

TEST(OutBuf, LargeDataAreReferencedSmallOnesCopied)
{
    outbuf b = {};
    out_refs r = {};
    std::string big(out_ref_min, 'b');
    std::string under(out_ref_min - 1, 'u');
    buf_bytes(&b, "head", 4);
    out_data(&b, &r, under.data(), under.size());
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(b.len, 4 + under.size());
    out_data(&b, &r, big.data(), big.size());
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.items[0].at, 4 + under.size());
    EXPECT_EQ(r.items[0].bytes, big.data());
    EXPECT_EQ(out_pos(&b, &r), 4 + under.size() + big.size());
    EXPECT_EQ(b.len, 4 + under.size());

    // When the list of references cannot grow, the data are copied.
    outbuf c = {};
    out_refs s = {};
    buf_bytes(&c, "x", 1);
    mem_fail_at(1);
    out_data(&c, &s, big.data(), big.size());
    mem_fail_at(0);
    EXPECT_FALSE(c.failed);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(c.len, 1 + big.size());
    EXPECT_EQ(memcmp(c.buf + 1, big.data(), big.size()), 0);
    mem_free(b.buf);
    mem_free(r.items);
    mem_free(c.buf);
}

TEST(OutBuf, ReferencedDataCountTowardsTheOneGiBBound)
{
    // References are noted without reading their bytes, so a small block
    // can stand for half a GiB here.
    char small[8] = "1234567";
    outbuf b = {};
    out_refs r = {};
    buf_bytes(&b, "x", 1);
    out_data(&b, &r, small, 1ull << 29);
    EXPECT_FALSE(b.failed);
    out_data(&b, &r, small, (1ull << 29) - 2);
    EXPECT_FALSE(b.failed); // 1 + 2^30 - 2 bytes and the NUL: exactly 1 GiB
    out_data(&b, &r, small, out_ref_min);
    EXPECT_TRUE(b.failed);
    EXPECT_EQ(r.count, 2);
    mem_free(b.buf);
    mem_free(r.items);
}

TEST(SweepNames, OnePassMatchesFindName)
{
    // Random texts over the bytes that matter to the name rule; every key's
    // bit must agree with a find_name over the whole text.
    const char *keys[] = {"Filespec", "FileSpecification", "EmbeddedFile", "Widget",
                          "AcroForm", "JavaScript", "JS", "J"};
    const char alphabet[] = "//JSavcriptWdgeFlsEmbpoAF_-+ <>()#\0";
    uint32_t seed = 12345;
    for (int round = 0; round < 20000; round++) {
        std::string t;
        int len = (int)(seed % (round % 4 == 0 ? 200 : 40)); // long ones take the 16-byte steps
        for (int i = 0; i < len; i++) {
            seed = seed * 1103515245u + 12345u;
            t += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
        }
        // Plant whole keys now and then so that matches are common.
        seed = seed * 1103515245u + 12345u;
        if (seed % 3 == 0)
            t.insert((seed >> 8) % (t.size() + 1), std::string("/") + keys[(seed >> 4) % 8]);
        uint32_t got = names_in_range({t.data(), (int64_t)t.size()}, keys, 8);
        for (int k = 0; k < 8; k++) {
            bool want = find_name({t.data(), (int64_t)t.size()}, 0, fx::key_of(keys[k])) >= 0;
            ASSERT_EQ((got >> k & 1) != 0, want) << "text '" << t << "' key " << keys[k];
        }
    }
}

// ---- the writer's failures --------------------------------------------------

TEST(Writer, OutOfMemoryTouchesNoFile)
{
    // Every allocation of the write in turn: the offsets, the record of
    // where the output goes, the resolved and temporary names, the buffer.
    for (long k = 1;; k++) {
        handdoc h("1 0 obj\n<< >>\nendobj\n");
        h.plain(1);
        h.tables();
        std::string out = fx::write_temp("keep.pdf", "old");
        mem_fail_at(k);
        int rc = write_output(&h.d, *h.dec, out.c_str());
        bool reached = mem_fail_reached();
        mem_fail_at(0);
        if (!reached) {
            EXPECT_EQ(rc, 1);
            EXPECT_GE(k, 5);
            break;
        }
        if (rc == 1) {
            // Only a spare allocation with an exact fallback may fail so:
            // the first block sized for several pieces.
            EXPECT_EQ(fx::read_file(out).compare(0, 9, "%PDF-1.4\n"), 0) << k;
            continue;
        }
        EXPECT_STREQ(quarlen_last_error(), "out of memory");
        EXPECT_EQ(fx::read_file(out), "old");
    }
}

TEST(Writer, CannotOpenOutput)
{
    handdoc h("1 0 obj\n<< >>\nendobj\n");
    h.plain(1);
    h.tables();
    std::string out = fx::temp_path("no-such-dir") + "/out.pdf";
    EXPECT_EQ(write_output(&h.d, *h.dec, out.c_str()), 0);
    EXPECT_EQ(std::string(quarlen_last_error()), "cannot open output file " + out);
}

// The room set aside for the output in advance never shows in the file:
// an output shorter than announced is cut to its length, a longer one
// simply grows, and a failed run leaves neither room nor file behind.
TEST(OutputSink, AnnouncedSizeNeverShows)
{
    struct {
        uint64_t announced;
        size_t pieces, piece_len;
    } cases[] = {{1u << 20, 1, 10}, {100, 5, 1000}, {0, 3, 7}, {5000, 5, 1000}};
    for (auto &c : cases) {
        std::string out = fx::write_temp("sink.pdf", "old contents");
        out_sink *s = sink_open(out.c_str());
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(sink_streams(s));
        sink_expect(s, c.announced);
        std::string want;
        outbuf b = {};
        out_refs r = {};
        for (size_t i = 0; i < c.pieces; i++) {
            std::string piece(c.piece_len, (char)('a' + i));
            buf_bytes(&b, piece.data(), piece.size());
            want += piece;
            if (i + 1 < c.pieces) {
                ASSERT_TRUE(sink_write(s, &b, &r));
                out_written(&b, &r);
            }
        }
        ASSERT_EQ(sink_commit(s, &b, &r), 1);
        EXPECT_EQ(fx::read_file(out), want) << c.announced;
        mem_free(b.buf);
    }
    std::string out = fx::write_temp("sink.pdf", "old contents");
    out_sink *s = sink_open(out.c_str());
    ASSERT_NE(s, nullptr);
    sink_expect(s, 1u << 20);
    sink_abandon(s);
    EXPECT_EQ(fx::read_file(out), "old contents");
}
