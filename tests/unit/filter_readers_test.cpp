// The tests' filter encoders checked against a reader: qpdf decodes each
// encoded stream to the data the encoder took in. That the library's
// decoders give the same data back is checked by the round trips of
// filter_test; together they tie both to what readers decode. And
// malformed data where the library follows qpdf decode to what qpdf shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "filter_encoders.h"
#include "fixture.h"

using fenc::bytes;

namespace {

bool ci() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

std::string S(const bytes &b) { return std::string(b.begin(), b.end()); }

bytes sample(size_t size, uint64_t seed, bool text)
{
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    bytes v;
    static const char *words[] = {"obj ", "/Type ", "/Page ", "<< ", ">> ", "0 R ", "stream\n"};
    while (v.size() < size) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        if (text) {
            std::string w = words[x % 7];
            v.insert(v.end(), w.begin(), w.end());
        } else {
            v.push_back((unsigned char)(x >> 24));
        }
    }
    v.resize(size);
    return v;
}

struct stream_case {
    std::string what;
    std::string dict; // the inside of the stream dictionary
    bytes encoded;
    bytes plain;
};

std::vector<stream_case> cases()
{
    // LZW data that go on with a full table, sent without a clear, are left
    // out: qpdf refuses them where other readers go on, as the library does.
    std::vector<stream_case> c;
    bytes text = sample(60000, 1, true), noise = sample(60000, 2, false);
    for (int early : {0, 1}) {
        std::string parms = " /DecodeParms << /EarlyChange " + std::to_string(early) + " >>";
        c.push_back({"lzw text, early change " + std::to_string(early), "/Filter /LZWDecode" + parms,
                     fenc::lzw(text, early), text});
        c.push_back({"lzw noise, early change " + std::to_string(early), "/Filter /LZWDecode" + parms,
                     fenc::lzw(noise, early), noise});
    }
    c.push_back({"run-length", "/Filter /RunLengthDecode", fenc::runlength(text), text});
    c.push_back({"hex", "/Filter /ASCIIHexDecode", fenc::asciihex(noise), noise});
    c.push_back({"base-85", "/Filter /ASCII85Decode", fenc::ascii85(noise), noise});
    struct shape_case {
        int colors, bits, columns;
    };
    for (shape_case s : {shape_case{3, 8, 50}, {1, 16, 33}, {1, 1, 70}, {2, 4, 9}}) {
        fenc::image_shape shape{s.colors, s.bits, s.columns};
        bytes image = fenc::clear_padding(sample(shape.row() * 40, (uint64_t)s.bits, false), shape);
        std::string p = " /Colors " + std::to_string(s.colors) + " /BitsPerComponent " +
                        std::to_string(s.bits) + " /Columns " + std::to_string(s.columns) + " >>";
        std::string what = std::to_string(s.colors) + "x" + std::to_string(s.bits) + " bits";
        for (int type = 0; type <= 4; ++type)
            c.push_back({"png type " + std::to_string(type) + ", " + what,
                         "/Filter /FlateDecode /DecodeParms << /Predictor 12" + p,
                         fenc::flate(fenc::png(image, shape, type)), image});
        c.push_back({"tiff, " + what, "/Filter /FlateDecode /DecodeParms << /Predictor 2" + p,
                     fenc::flate(fenc::tiff(image, shape)), image});
    }
    return c;
}

#define NEED_QPDF()                                                                           \
    do {                                                                                      \
        if (!fx::have_tool("qpdf")) {                                                         \
            if (ci())                                                                         \
                FAIL() << "qpdf not installed (required in CI)";                             \
            GTEST_SKIP() << "qpdf not installed";                                             \
        }                                                                                     \
    } while (0)

// What qpdf shows of each stream: the streams as objects 3 on of one file.
std::vector<std::string> qpdf_decoded(const std::vector<stream_case> &all)
{
    std::vector<std::pair<int64_t, std::string>> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
    };
    for (size_t i = 0; i < all.size(); ++i)
        objs.push_back({(int64_t)i + 3, fx::stream_body(all[i].dict, S(all[i].encoded))});
    std::string trailer = "<< /Root 1 0 R /Size " + std::to_string(objs.size() + 1) + " >>";
    std::string pdf = fx::write_temp("filter_readers.pdf", fx::pdf(objs, trailer));
    std::vector<std::string> shown;
    for (size_t i = 0; i < all.size(); ++i) {
        // qpdf exits with 3 when it warns, as it does on malformed data.
        std::string out = fx::temp_path("filter_readers.out");
        std::string cmd = "qpdf --show-object=" + std::to_string(i + 3) +
                          " --filtered-stream-data '" + pdf + "' > '" + out + "' 2>/dev/null";
        int rc = system(cmd.c_str());
        EXPECT_TRUE(rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3)) << all[i].what;
        shown.push_back(fx::read_file(out));
    }
    return shown;
}

TEST(FilterEncoders, QpdfDecodesWhatTheyEncode)
{
    NEED_QPDF();
    std::vector<stream_case> all = cases();
    std::vector<std::string> shown = qpdf_decoded(all);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(shown[i] == S(all[i].plain)) << all[i].what;
}

// Nine-bit LZW codes, first bit highest.
bytes codes9(std::initializer_list<unsigned> codes)
{
    bytes out;
    uint32_t acc = 0;
    int n = 0;
    for (unsigned c : codes) {
        acc = acc << 9 | c;
        n += 9;
        for (; n >= 8; n -= 8)
            out.push_back((unsigned char)(acc >> (n - 8)));
        acc &= (1u << n) - 1;
    }
    if (n)
        out.push_back((unsigned char)(acc << (8 - n)));
    return out;
}

bytes B(const std::string &s) { return bytes(s.begin(), s.end()); }

// Where readers part the library follows one of them, and the cases are in
// filter_cases_test instead: qpdf fills a PNG row cut short with zeros
// where mutool stops at its end (as the library does), and mutool drops a
// stream with a bad byte in it where qpdf keeps what came before.
TEST(FilterMalformedLikeQpdf, TheLibraryShowsWhatQpdfShows)
{
    NEED_QPDF();
    const std::string png = "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 2 >>";
    std::vector<stream_case> all = {
        {"hex: odd digit count", "/Filter /ASCIIHexDecode", B("616"), {}},
        {"hex: a byte that is no digit", "/Filter /ASCIIHexDecode", B("61x62"), {}},
        {"hex: data after the end", "/Filter /ASCIIHexDecode", B("6162>6364"), {}},
        {"a85: a group above 2^32 - 1", "/Filter /ASCII85Decode", B("87cURs8W-\"87cUR~>"), {}},
        {"a85: five u", "/Filter /ASCII85Decode", B("uuuuu~>"), {}},
        {"a85: a last group that wraps", "/Filter /ASCII85Decode", B("87cURuu~>"), {}},
        {"a85: a last group of one digit", "/Filter /ASCII85Decode", B("87cUR!~>"), {}},
        {"a85: a tilde alone", "/Filter /ASCII85Decode", B("87cUR~87cUR"), {}},
        {"a85: a leading <~", "/Filter /ASCII85Decode", B("<~87cUR~>"), {}},
        {"lzw: a code beyond the table", "/Filter /LZWDecode", codes9({256, 65, 66, 300, 67}), {}},
        {"lzw: the next code first", "/Filter /LZWDecode", codes9({256, 258, 65}), {}},
        {"lzw: no end code", "/Filter /LZWDecode", codes9({65, 66, 258}), {}},
        {"rl: a literal run past the end", "/Filter /RunLengthDecode", bytes{4, 'a', 'b'}, {}},
        {"rl: a repeat without its byte", "/Filter /RunLengthDecode", bytes{1, 'a', 'b', 0xfe}, {}},
        {"png: a row type above 4", png, fenc::flate(bytes{1, 5, 5, 9, 7, 7, 255, 1, 2}), {}},
    };
    std::vector<std::string> shown = qpdf_decoded(all);
    for (size_t i = 0; i < all.size(); ++i) {
        std::string dict = "<< " + all[i].dict + " >>";
        quarlen::filter_chain chain;
        ASSERT_EQ(quarlen::filter_chain_parse(dict.data(), (int64_t)dict.size(), &chain), 0);
        bytes out(4096);
        int64_t len = 0;
        ASSERT_EQ(quarlen::filter_chain_run(&chain, all[i].encoded.data(),
                                            (int64_t)all[i].encoded.size(), out.data(),
                                            (int64_t)out.size(), &len),
                  0)
            << all[i].what;
        EXPECT_EQ(std::string(out.begin(), out.begin() + len), shown[i]) << all[i].what;
    }
}

} // namespace
