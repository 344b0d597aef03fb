// The tests' filter encoders checked against a reader: qpdf decodes each
// encoded stream to the data the encoder took in. That the library's
// decoders give the same data back is checked by the round trips of
// filter_test; together they tie both to what readers decode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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

TEST(FilterEncoders, QpdfDecodesWhatTheyEncode)
{
    if (!fx::have_tool("qpdf")) {
        if (ci())
            FAIL() << "qpdf not installed (required in CI)";
        GTEST_SKIP() << "qpdf not installed";
    }
    std::vector<stream_case> all = cases();
    std::vector<std::pair<int64_t, std::string>> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
    };
    for (size_t i = 0; i < all.size(); ++i)
        objs.push_back({(int64_t)i + 3, fx::stream_body(all[i].dict, S(all[i].encoded))});
    std::string trailer = "<< /Root 1 0 R /Size " + std::to_string(objs.size() + 1) + " >>";
    std::string pdf = fx::write_temp("filter_readers.pdf", fx::pdf(objs, trailer));
    for (size_t i = 0; i < all.size(); ++i) {
        std::string out = fx::temp_path("filter_readers.out");
        std::string cmd = "qpdf --show-object=" + std::to_string(i + 3) +
                          " --filtered-stream-data '" + pdf + "' > '" + out + "' 2>/dev/null";
        EXPECT_EQ(system(cmd.c_str()), 0) << all[i].what;
        EXPECT_TRUE(fx::read_file(out) == S(all[i].plain)) << all[i].what;
    }
}

} // namespace
