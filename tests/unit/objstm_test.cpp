// Object streams: expansion, the header rules, selection against file
// definitions, and real files rewritten with object streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "filter_encoders.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/load.h"
#include "quarlen.h"

using namespace quarlen;

namespace {

// The body of an object stream holding the given data, with /N and /First
// as given and the data Flate-compressed when filter is "/FlateDecode" or
// "/Fl".
std::string objstm_body(const std::string &data, int64_t n, int64_t first,
                        const std::string &filter = "", const std::string &extra = "")
{
    std::string dict = " /Type /ObjStm /N " + std::to_string(n) + " /First " +
                       std::to_string(first) + extra;
    std::string raw = data;
    if (!filter.empty()) {
        dict += " /Filter " + filter;
        if (filter == "/FlateDecode" || filter == "/Fl")
            raw = fx::deflate(data);
    }
    return fx::stream_body(dict, raw);
}

// Header and bodies for the members; bodies are separated by one space.
std::string members(const std::vector<std::pair<int64_t, std::string>> &m, int64_t *first)
{
    std::string header, body;
    for (auto &o : m) {
        header += std::to_string(o.first) + " " + std::to_string(body.size()) + " ";
        body += o.second + " ";
    }
    *first = (int64_t)header.size();
    return header + body;
}

using fx::loaded;

// A file with a catalog (1) and one object stream (5) holding the data.
std::string with_stream(const std::string &stream_body)
{
    return fx::pdf({{1, "<< /Type /Catalog >>"}, {5, stream_body}});
}

const std::string sample = "11 0 12 6 (abc) [1 2]"; // 21 bytes, First 10

} // namespace

std::string as_string(const fenc::bytes &b) { return std::string(b.begin(), b.end()); }
fenc::bytes as_bytes(const std::string &s) { return fenc::bytes(s.begin(), s.end()); }

TEST(ObjectStreams, EveryDecodableFilterChainGivesTheSameObjects)
{
    // Members are read from what a reader decodes: each chain of filters
    // (abbreviated names and predictors included) gives the same objects.
    const fenc::bytes plain = as_bytes(sample);
    fenc::image_shape rows{1, 8, 4};
    struct {
        const char *filter;
        std::string raw;
    } cases[] = {
        {"", sample},
        {"/FlateDecode", as_string(fenc::flate(plain))},
        {"/Fl", as_string(fenc::flate(plain))},
        {"/LZWDecode", as_string(fenc::lzw(plain, 1))},
        {"/AHx", as_string(fenc::asciihex(plain))},
        {"/ASCII85Decode", as_string(fenc::ascii85(plain))},
        {"/RunLengthDecode", as_string(fenc::runlength(plain))},
        {"[/ASCIIHexDecode /FlateDecode]", as_string(fenc::asciihex(fenc::flate(plain)))},
        {"/FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>",
         as_string(fenc::flate(fenc::png(plain, rows, 2)))},
    };
    for (auto &c : cases) {
        std::string dict = std::string(" /Type /ObjStm /N 2 /First 10") +
                           (*c.filter ? std::string(" /Filter ") + c.filter : "");
        loaded l(with_stream(fx::stream_body(dict, c.raw)));
        ASSERT_EQ(l.rc, 0) << c.filter;
        EXPECT_EQ(l.text(11), "(abc) ") << c.filter;
        EXPECT_EQ(l.text(12), "[1 2]") << c.filter;
        EXPECT_EQ(l.text(5), "<none>") << "the container is dropped";
    }
}

TEST(ObjectStreams, DataUnderFiltersNotDecodedHereStandAsTheyAre)
{
    for (std::string filter : {"/DCTDecode", "/Crypt", "[/FlateDecode /JBIG2Decode]"}) {
        loaded l(with_stream(objstm_body(sample, 2, 10, filter)));
        ASSERT_EQ(l.rc, 0) << filter;
        EXPECT_EQ(l.text(11), "(abc) ") << filter;
        EXPECT_EQ(l.text(12), "[1 2]") << filter;
    }
}

TEST(ObjectStreams, JavaScriptInAMemberBehindAFilterChainIsReported)
{
    // The catalog's open action sits in an object stream that only a
    // reader of both filters and the predictor can read.
    int64_t first = 0;
    std::string data = members({{1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 3 0 R >>"},
                                {3, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"}},
                               &first);
    fenc::image_shape rows{1, 8, 5};
    std::string raw = as_string(fenc::asciihex(fenc::flate(fenc::png(as_bytes(data), rows, 4))));
    std::string dict = " /Type /ObjStm /N 2 /First " + std::to_string(first) +
                       " /Filter [/AHx /Fl] /DecodeParms [null << /Predictor 14 /Columns 5 >>]";
    std::string file = fx::pdf({{2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                {5, fx::stream_body(dict, raw)}});
    EXPECT_EQ(fx::scan_bytes(file),
              "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}");
}

TEST(ObjectStreams, UnusableHeadersYieldNothing)
{
    struct {
        const char *what;
        std::string data;
        int64_t n, first;
        std::vector<int64_t> present;
    } cases[] = {
        {"N 0", sample, 0, 10, {}},
        {"N 100001", sample, 100001, 10, {}},
        {"First beyond the data", sample, 2, 30, {}},
        {"negative offset", "11 -3 12 6 (abc) [1 2]", 2, 11, {}},
        {"word in the header", "11 x 12 6 (abc) [1 2]", 2, 10, {}},
        {"plus signs", "+11 +0 12 6 (abc) [1 2]", 2, 13, {11, 12}},
        {"same offset twice: the first is empty", "11 0 12 0 13 6 (abc) [1 2]", 3, 15, {12, 13}},
        {"object number 0 is passed over", "0 0 12 6 (abc) [1 2]", 2, 9, {12}},
        {"N larger than the header", "11 0 12 6 (abc) [1 2]", 3, 10, {}},
    };
    for (auto &c : cases) {
        loaded l(with_stream(objstm_body(c.data, c.n, c.first)));
        ASSERT_EQ(l.rc, 0) << c.what;
        std::vector<int64_t> found;
        for (int64_t n : {11, 12, 13})
            if (l.text(n) != "<none>")
                found.push_back(n);
        EXPECT_EQ(found, c.present) << c.what;
    }
}

TEST(ObjectStreams, MissingFirstYieldsNothing)
{
    std::string body = fx::stream_body(" /Type /ObjStm /N 2", sample);
    loaded l(with_stream(body));
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.text(11), "<none>");
}

TEST(ObjectStreams, OffsetsPastTheDataStayInside)
{
    // The second object's offset points beyond the data: the first object's
    // text is cut at the data's end and the second is dropped.
    std::string data = "11 0 12 500 (abc)";
    loaded l(with_stream(objstm_body(data, 2, 12)));
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.text(11), "(abc)");
    EXPECT_EQ(l.text(12), "<none>");
}

TEST(ObjectStreams, LongLastObjectIsPassedOver)
{
    std::string big(1048577, 'x');
    int64_t first;
    std::string data = members({{11, "(a)"}, {12, "(" + big + ")"}}, &first);
    loaded l(with_stream(objstm_body(data, 2, first, "/FlateDecode")));
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.text(11), "(a) ");
    EXPECT_EQ(l.text(12), "<none>");
}

TEST(ObjectStreams, HighlyCompressibleDataNeedsARetry)
{
    // A megabyte of spaces deflates to about a kilobyte, far beyond raw * 8 + 64.
    int64_t first;
    std::string data = members({{11, "(a)" + std::string(1000000, ' ')}, {12, "(b)"}}, &first);
    loaded l(with_stream(objstm_body(data, 2, first, "/FlateDecode")));
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.text(12), "(b) ");
    EXPECT_EQ(l.text(11).size(), 1000004u);
}

TEST(ObjectStreams, SelectionAgainstFileAndOtherStreams)
{
    int64_t f1, f2;
    std::string d1 = members({{7, "(stream7)"}, {9, "(first9)"}}, &f1);
    std::string d2 = members({{9, "(second9)"}}, &f2);
    std::string f = fx::pdf({{1, "<< /Type /Catalog >>"},
                             {5, objstm_body(d1, 2, f1, "/FlateDecode")},
                             {6, objstm_body(d2, 1, f2)},
                             {7, "(file7)"}});
    loaded l(f);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.text(7), "<file>");
    EXPECT_EQ(l.text(9), "(second9) ");
    EXPECT_EQ(l.text(5), "<none>");
    EXPECT_EQ(l.text(6), "<none>");
}

TEST(ObjectStreams, MembersAreNotSearchedForFurtherStreams)
{
    int64_t fi, fo;
    std::string inner = members({{12, "(deep)"}}, &fi);
    std::string inner_stream = "<< /Type /ObjStm /N 1 /First " + std::to_string(fi) +
                               " /Length " + std::to_string(inner.size()) + " >>";
    std::string outer = members({{11, inner_stream}}, &fo);
    loaded l(with_stream(objstm_body(outer, 1, fo)));
    ASSERT_EQ(l.rc, 0);
    EXPECT_NE(l.text(11), "<none>");
    EXPECT_EQ(l.text(12), "<none>");
}

TEST(ObjectStreams, ScanSeesCatalogInsideAStream)
{
    int64_t first;
    std::string data = members({{1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 4 0 R >>"},
                                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                {3, "<< /Type /Page /AA << /O 4 0 R >> >>"},
                                {4, "<< /S /JavaScript /JS (x) >>"}},
                               &first);
    std::string f = fx::pdf({{5, objstm_body(data, 4, first, "/FlateDecode")}},
                            "<< /Root 1 0 R >>");
    EXPECT_EQ(fx::scan_bytes(f),
              "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":2,\"forms\":false}");
}

// ---- real files ------------------------------------------------------------

namespace {
bool need_tool(const char *tool)
{
    if (fx::have_tool(tool))
        return true;
    const char *ci = getenv("CI");
    if (ci && std::string(ci) == "true")
        ADD_FAILURE() << tool << " is required in CI";
    return false;
}
} // namespace

TEST(ObjectStreamsRealFiles, QpdfObjectStreamsScanLikeTheOriginal)
{
    if (!need_tool("qpdf"))
        GTEST_SKIP() << "qpdf not installed";
    std::string original = fx::simple_doc(
        " /OpenAction 5 0 R /AcroForm << /Fields [6 0 R] >> /Names << /EmbeddedFiles << /Names [(a) 7 0 R] >> >>",
        " /Annots [6 0 R] /AA << /O 5 0 R >>",
        {{5, "<< /S /JavaScript /JS (app.alert(1)) >>"},
         {6, "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /FT /Tx /T (f) >>"},
         {7, "<< /Type /Filespec /F (a.txt) /EF << /F 8 0 R >> >>"},
         {8, fx::stream_body(" /Type /EmbeddedFile", "hello")}});
    std::string in = fx::write_temp("orig.pdf", original);
    std::string out = fx::temp_path("objstm.pdf");
    std::string cmd = "qpdf --object-streams=generate --compress-streams=y '" + in + "' '" + out +
                      "' >/dev/null 2>&1";
    int rc = system(cmd.c_str());
    ASSERT_TRUE(rc == 0 || WEXITSTATUS(rc) == 3) << cmd;
    std::string rewritten = fx::read_file(out);
    ASSERT_NE(rewritten.find("/ObjStm"), std::string::npos);
    const char *a = quarlen_scan(in.c_str());
    ASSERT_NE(a, nullptr);
    std::string ra = a;
    const char *b = quarlen_scan(out.c_str());
    ASSERT_NE(b, nullptr) << quarlen_last_error();
    EXPECT_EQ(std::string(b), ra);
    EXPECT_EQ(ra, "{\"javascript\":true,\"embedded_files\":1,\"auto_actions\":2,\"forms\":true}");
}

// A member's dictionary close is found once, when the member is read; its
// text and names must be what a walk of the member's text gives, also for
// dictionaries that nest, hide ">>" in strings, or never close.
TEST(ObjectStreams, RememberedMemberClosesMatchFreshWalks)
{
    const std::vector<std::pair<int64_t, std::string>> bodies = {
        {11, "<< /S /JavaScript /JS (a >> b) >>"},
        {12, "<< /A << /B << /C 1 >> >> /Widget true >>"},
        {13, "<< /Open (never closed"},
        {14, "<< /T (x) >"},
        {15, "<<>>"},
        {16, "[<< /Filespec 1 >>]"},
        {17, "<< /K [1 2 (>>)] /EmbeddedFile 3 0 R >> trailing"}};
    int64_t first;
    std::string data = members(bodies, &first);
    loaded l(with_stream(objstm_body(data, (int64_t)bodies.size(), first, "/FlateDecode")));
    ASSERT_EQ(l.rc, 0);
    const char *const keys[] = {"JavaScript", "JS", "Widget", "Filespec", "EmbeddedFile"};
    name_finder nf;
    name_finder_init(&nf, &l.d, keys, 5);
    for (auto &b : bodies) {
        const obj_entry *e = l.find(b.first);
        ASSERT_NE(e, nullptr) << b.first;
        obj_entry fresh = *e;
        fresh.dict_close = -1; // not known: walked again
        char *a = get_obj_dict_text(&l.d, e), *f = get_obj_dict_text(&l.d, &fresh);
        EXPECT_EQ(a == nullptr, f == nullptr) << b.first;
        if (a && f) {
            EXPECT_STREQ(a, f) << b.first;
        }
        mem_free(a);
        mem_free(f);
        uint32_t with = 0, without = 0;
        EXPECT_EQ(obj_names(&nf, &l.d, e, &with), obj_names(&nf, &l.d, &fresh, &without))
            << b.first;
        EXPECT_EQ(with, without) << b.first;
    }
    name_finder_free(&nf);
}

// Whatever the compression, from none to a thousandfold, on either side of
// the capacities the decoder tries, every member comes out whole.
TEST(ObjectStreams, EveryCompressionRatioDecodesWhole)
{
    std::mt19937_64 rng(5);
    for (size_t run : {0, 10, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000}) {
        for (size_t noise : {0, 50, 500, 5000}) {
            std::string text = "(";
            for (size_t i = 0; i < noise; i++)
                text += (char)('a' + rng() % 26);
            text += std::string(run, ' ') + ")";
            int64_t first;
            std::string data = members({{11, text}, {12, "(end)"}}, &first);
            loaded l(with_stream(objstm_body(data, 2, first, "/FlateDecode")));
            ASSERT_EQ(l.rc, 0);
            EXPECT_EQ(l.text(11), text + " ") << run << " " << noise;
            EXPECT_EQ(l.text(12), "(end) ") << run << " " << noise;
        }
    }
}

// Headers "N 0 obj <" before an object stream all share its dictionary's
// close and so claim its data, but a lone "<" is no dictionary and names no
// filter: each of them takes the data as they stand, while the stream's own
// entry decodes them through its chain. Entries in a row that claim the
// same data under the same chain share one decoded block; a different
// chain over the same data must still be decoded on its own.
TEST(ObjectStreams, EntriesSharingOneStreamDecodeByTheirOwnChains)
{
    const fenc::bytes plain = as_bytes(sample);
    struct {
        const char *filter;
        std::string raw;
    } cases[] = {
        {"/FlateDecode", as_string(fenc::flate(plain))},
        {"/AHx", as_string(fenc::asciihex(plain))},
        {"[/ASCIIHexDecode /FlateDecode]", as_string(fenc::asciihex(fenc::flate(plain)))},
    };
    for (auto &c : cases) {
        for (int lone : {1, 3}) {
            std::vector<std::pair<int64_t, std::string>> objs = {{1, "<< /Type /Catalog >>"}};
            for (int i = 0; i < lone; i++)
                objs.push_back({20 + i, "<"});
            std::string dict = std::string(" /Type /ObjStm /N 2 /First 10 /Filter ") + c.filter;
            objs.push_back({5, fx::stream_body(dict, c.raw)});
            loaded l(fx::pdf(objs));
            ASSERT_EQ(l.rc, 0) << c.filter;
            EXPECT_EQ(l.text(11), "(abc) ") << c.filter << " after " << lone;
            EXPECT_EQ(l.text(12), "[1 2]") << c.filter << " after " << lone;
        }
    }
}
