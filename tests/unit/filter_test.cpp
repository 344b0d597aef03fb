// The stream filters: every filter and predictor round-trips data encoded
// by the tests' own encoders (zlib for Flate), decodes data encoded by
// outside programs (fixtures made with Python's standard library, the
// LZW example of the format's description), and ends malformed data and
// tight capacities the documented way. Buffers are exactly the sizes given,
// so the sanitizer build catches any access outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/base_testing.h"
#include "filter/filter.h"
#include "filter_encoders.h"

using namespace quarlen;
using fenc::bytes;

namespace {

bytes B(const std::string &s) { return bytes(s.begin(), s.end()); }

enum data_kind { RANDOM, TEXT, RUNS, ZEROS, RAMP };

// The generator is seeded by the caller, so the same arguments give the same bytes again within a
// build. Size 0 skips the loop and gives an empty vector.
bytes sample(data_kind kind, size_t size, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    static const char *words[] = {"obj", "endobj", "/Type", "/Page", "<<", ">>", "0 R", "[", "]",
                                  "/JavaScript", "/JS", "(app.alert\\(1\\))", "stream"};
    bytes v;
    while (v.size() < size) {
        switch (kind) {
        case RANDOM: v.push_back((unsigned char)rng()); break;
        case TEXT: {
            std::string w = words[rng() % 13];
            v.insert(v.end(), w.begin(), w.end());
            v.push_back(rng() % 5 ? ' ' : '\n');
            break;
        }
        case RUNS: v.insert(v.end(), 1 + rng() % 300, (unsigned char)(rng() % 3)); break;
        case ZEROS: v.push_back(0); break;
        // The steps are uneven and wrap at 256: 0, 2, 4, 7, 9, 11, 14 and so on, so neighbouring
        // bytes differ by small amounts.
        case RAMP: v.push_back((unsigned char)(v.size() * 7 / 3)); break;
        }
    }
    // TEXT and RUNS append several bytes at a time and can overshoot, so the cut here is what
    // makes the size exact. A word or run may end in the middle.
    v.resize(size);
    return v;
}

struct outcome {
    int rc;
    // Empty whenever rc is not 0, so bytes written before a failure are not compared by accident.
    bytes out;
};

// Decodes with a chain read from dict, into exactly cap bytes.
outcome decode(const std::string &dict, const bytes &data, int64_t cap)
{
    filter_chain chain;
    EXPECT_EQ(filter_chain_parse(dict.data(), (int64_t)dict.size(), &chain), 0) << dict;
    // Each vector has just the size passed to the run, with no slack, so that a read or write one
    // byte outside lands outside the allocation.
    std::vector<unsigned char> in(data), out((size_t)cap);
    // A value outside the allowed range 0 to cap: a run that returns without setting the length
    // fails the range check below.
    int64_t len = -5;
    // Empty buffers go in as null pointers, so the run has to accept null together with a size of
    // 0 on either side.
    int rc = filter_chain_run(&chain, in.empty() ? nullptr : in.data(), (int64_t)in.size(),
                              out.empty() ? nullptr : out.data(), cap, &len);
    EXPECT_TRUE(rc == 0 || rc == -1);
    EXPECT_TRUE(len >= 0 && len <= cap);
    // A failed run must also report a length of 0, not the count of bytes it got through before it
    // stopped.
    if (rc != 0) {
        EXPECT_EQ(len, 0);
    }
    out.resize((size_t)(rc == 0 ? len : 0));
    return {rc, out};
}

// The result for a capacity far above what any sample decodes to.
bytes decode_all(const std::string &dict, const bytes &data)
{
    // The fixed megabyte matters for data that shrink a lot: 100000 zeros take far less than an
    // eighth of their size under Flate, so eight times the encoded size alone would be too small.
    outcome o = decode(dict, data, (int64_t)data.size() * 8 + (1 << 20));
    EXPECT_EQ(o.rc, 0) << dict;
    return o.out;
}

// Sizes 0 to 5 reach the empty input and each length of a last base-85 group, which takes four
// bytes. The 70000 random bytes give LZW more strings than a table of 12-bit codes can hold.
const std::vector<std::pair<data_kind, size_t>> &samples()
{
    static const std::vector<std::pair<data_kind, size_t>> s = {
        {RANDOM, 0},    {RANDOM, 1},   {RANDOM, 2},   {RANDOM, 3},     {RANDOM, 4},
        {RANDOM, 5},    {TEXT, 100},   {RUNS, 1000},  {ZEROS, 17},     {RAMP, 999},
        {RANDOM, 5000}, {TEXT, 70000}, {RUNS, 70000}, {RANDOM, 70000}, {ZEROS, 100000},
    };
    return s;
}

// ---------------------------------------------------------------------------
// Round trips, one filter at a time

struct codec {
    const char *dict;
    // A plain function pointer taking only the data, which is why encoders with further arguments
    // are wrapped below. It must write what dict describes, or the round trip fails for no fault
    // of the decoder.
    bytes (*encode)(const bytes &);
};

// The second argument has to agree with /EarlyChange in the dictionary it is paired with. Where
// the dictionary leaves the entry out, the format's default of 1 applies, so this wrapper serves
// both forms.
bytes lzw_early(const bytes &b) { return fenc::lzw(b, 1); }
bytes lzw_late(const bytes &b) { return fenc::lzw(b, 0); }
bytes lzw_full_table(const bytes &b) { return fenc::lzw(b, 1, false, false); }
bytes lzw_late_full_table(const bytes &b) { return fenc::lzw(b, 0, false, true); }
bytes flate_fast(const bytes &b) { return fenc::flate(b, 1); }
bytes flate_best(const bytes &b) { return fenc::flate(b, 9); }
bytes hex_upper(const bytes &b) { return fenc::asciihex(b, true); }
bytes hex_lower(const bytes &b) { return fenc::asciihex(b, false); }

// Long and short filter names both appear, so the table also checks that the parser knows each
// spelling. A new row is picked up by both round-trip tests, at every sample size.
const codec CODECS[] = {
    {"<< /Filter /FlateDecode >>", flate_fast},
    {"<< /Filter /Fl >>", flate_best},
    {"<< /Filter /ASCIIHexDecode >>", hex_upper},
    {"<< /Filter /AHx >>", hex_lower},
    {"<< /Filter /ASCII85Decode >>", fenc::ascii85},
    {"<< /Filter /A85 >>", fenc::ascii85},
    {"<< /Filter /LZWDecode >>", lzw_early},
    {"<< /Filter /LZW /DecodeParms << /EarlyChange 1 >> >>", lzw_early},
    {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", lzw_late},
    {"<< /Filter /LZWDecode >>", lzw_full_table},
    {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", lzw_late_full_table},
    {"<< /Filter /RunLengthDecode >>", fenc::runlength},
    {"<< /Filter /RL >>", fenc::runlength},
};

TEST(FilterRoundTrip, EachFilterGivesBackWhatItsEncoderTookIn)
{
    for (const codec &c : CODECS)
        for (auto [kind, size] : samples()) {
            // Adding the kind keeps samples of equal size apart: the three of 70000 bytes get the
            // seeds 2170000, 2170001 and 2170002.
            bytes data = sample(kind, size, size * 31 + kind);
            EXPECT_EQ(decode_all(c.dict, c.encode(data)), data) << c.dict << " kind " << kind
                                                                  << " size " << size;
        }
}

TEST(FilterRoundTrip, TheExactSizeFitsAndOneByteLessDoesNot)
{
    for (const codec &c : CODECS)
        for (auto [kind, size] : samples()) {
            // One byte less than nothing would be a capacity of -1, which is not what this test is
            // about.
            if (size == 0)
                continue;
            bytes data = sample(kind, size, size);
            bytes enc = c.encode(data);
            // Success here means a decoder may not ask for spare room, even when an end marker
            // still follows the last data byte.
            outcome exact = decode(c.dict, enc, (int64_t)size);
            EXPECT_EQ(exact.rc, 0) << c.dict << " size " << size;
            EXPECT_EQ(exact.out, data) << c.dict;
            // Too little room must fail the run, not shorten the result. For the samples of one
            // byte the capacity is 0 and decode passes a null output pointer.
            outcome shy = decode(c.dict, enc, (int64_t)size - 1);
            EXPECT_EQ(shy.rc, -1) << c.dict << " size " << size;
        }
}

// ---------------------------------------------------------------------------
// Data written by other programs

// bytes(range(0, 256, 7)) + 4 zero bytes + b'quarlen filters!' + 3 x 0xff,
// through Python's binascii.hexlify and base64.a85encode.
const char PY_SOURCE_HEX[] =
    "00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9e0e7eef5fc00000000"
    "717561726c656e2066696c7465727321ffffff";
const char PY_A85[] = "!!`uK*$Zpf3'Tl,<*NgGE-HbbN0B^(W3<YC`66T^i90P$qu?]s!-*-iEbo<)+D,>(FCfK6+ohTB";

bytes from_hex(const char *h)
{
    bytes v;
    // Testing h[i] first keeps the loop from looking past the terminator. Digits are taken in
    // pairs, so an odd last digit would be dropped.
    for (size_t i = 0; h[i] && h[i + 1]; i += 2)
        v.push_back((unsigned char)std::stoi(std::string(h + i, 2), nullptr, 16));
    return v;
}

TEST(FilterForeignData, PythonsHexAndBase85Decode)
{
    bytes source = from_hex(PY_SOURCE_HEX);
    // The total is 60 bytes, a multiple of four, so the base-85 text has only full groups. The
    // four zeros start at offset 37 and straddle two groups, so no group is all zero and no z is
    // written.
    ASSERT_EQ(source.size(), 37u + 4 + 16 + 3);
    EXPECT_EQ(decode_all("<< /Filter /AHx >>", B(PY_SOURCE_HEX)), source);
    // Without an end marker and with one; a85encode(b"\0\0\0\0abc").
    EXPECT_EQ(decode_all("<< /Filter /A85 >>", B(PY_A85)), source);
    EXPECT_EQ(decode_all("<< /Filter /A85 >>", B(std::string(PY_A85) + "~>")), source);
    // Covers what the longer text does not: z stands for four zero bytes, and the four digits @:E^
    // are a short last group giving three bytes. The explicit length 7 is needed because the
    // literal begins with zero bytes.
    EXPECT_EQ(decode_all("<< /Filter /A85 >>", B("z@:E^~>")), B(std::string("\0\0\0\0abc", 7)));
    // The tests' own encoder writes what Python writes.
    bytes ours = fenc::ascii85(source);
    EXPECT_EQ(std::string(ours.begin(), ours.end()), std::string(PY_A85) + "~>");
}

TEST(FilterForeignData, TheFormatDescriptionsLzwExample)
{
    // "-----A---B" as codes 256 45 258 258 65 259 66 257 of nine bits.
    const bytes example = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
    // The first 258 arrives before its entry exists, so it means the previous string plus its own
    // first byte, "--". The second 258 then defines 259 as "---". The output runs -, --, --, A,
    // ---, B.
    EXPECT_EQ(decode_all("<< /Filter /LZWDecode >>", example), B("-----A---B"));
    // Holds the encoder itself to the known bytes, so that an error shared by encoder and decoder
    // cannot pass as a good round trip.
    EXPECT_EQ(fenc::lzw(B("-----A---B"), 1), example);
}

// ---------------------------------------------------------------------------
// Predictors

struct shape_case {
    int colors, bits, columns;
};

// Several rows end inside a byte, such as 13 one-bit columns in two bytes. Others stress the
// distance to the pixel on the left: 32 bytes for 32 colors of 8 bits, and 20 bits, rounded up to
// 3 bytes, for 5 colors of 4.
const shape_case SHAPES[] = {
    {1, 1, 1},  {1, 1, 13}, {1, 2, 7},  {3, 2, 5},  {1, 4, 9},  {2, 4, 3},  {1, 8, 1},
    {1, 8, 10}, {3, 8, 17}, {4, 8, 8},  {1, 16, 5}, {3, 16, 4}, {2, 16, 1}, {4, 1, 3},
    {32, 8, 2}, {5, 4, 3},
};

// Returns bare entries without the << >> around them; the callers put them inside their own
// /DecodeParms dictionary.
std::string parms_text(int predictor, const shape_case &s)
{
    return "/Predictor " + std::to_string(predictor) + " /Colors " + std::to_string(s.colors) +
           " /BitsPerComponent " + std::to_string(s.bits) + " /Columns " + std::to_string(s.columns);
}

TEST(FilterPredictor, PngRowsOfEveryTypeAndDepthUnderFlateAndLzw)
{
    for (const shape_case &s : SHAPES) {
        fenc::image_shape shape{s.colors, s.bits, s.columns};
        // Padding bits stay random here, unlike in the TIFF test: PNG prediction works on whole
        // bytes, so they must come back too. Nine rows let the mixed case use every type, with row
        // 5 starting again at type 0.
        bytes image = sample(RANDOM, shape.row() * 9, (uint64_t)s.colors * 100 + s.bits);
        // One type for every row, then the types mixed row by row.
        for (int type = 0; type <= 5; ++type) {
            bytes rows = type < 5 ? fenc::png(image, shape, type)
                                  : fenc::png(image, shape, [](size_t r) { return (int)(r % 5); });
            // The three values must decode alike, because the type byte at the start of each row,
            // not the predictor number, says how that row was predicted.
            for (int predictor : {10, 12, 15}) {
                std::string p = parms_text(predictor, s);
                EXPECT_EQ(decode_all("<< /Filter /FlateDecode /DecodeParms << " + p + " >> >>",
                                     fenc::flate(rows)),
                          image)
                    << p << " type " << type;
                EXPECT_EQ(decode_all("<< /Filter /LZWDecode /DecodeParms << " + p + " >> >>",
                                     fenc::lzw(rows, 1)),
                          image)
                    << p << " type " << type;
            }
        }
    }
}

TEST(FilterPredictor, TiffForSeveralColorsAndDepths)
{
    for (const shape_case &s : SHAPES) {
        fenc::image_shape shape{s.colors, s.bits, s.columns};
        for (data_kind kind : {RANDOM, RAMP}) {
            // The TIFF decoder returns zeros in the bits after a row's last component, so the
            // image must have them cleared first or the comparison would fail on bits that carry
            // nothing.
            bytes image = fenc::clear_padding(sample(kind, shape.row() * 7, (uint64_t)s.columns * 10 + s.bits), shape);
            std::string p = parms_text(2, s);
            EXPECT_EQ(decode_all("<< /Filter /Fl /DecodeParms << " + p + " >> >>",
                                 fenc::flate(fenc::tiff(image, shape))),
                      image)
                << p;
        }
    }
}

TEST(FilterPredictor, TiffRowsEndInZeroBitsAfterTheirLastComponent)
{
    // Three 1-bit columns: five bits of each row's byte belong to nothing.
    fenc::image_shape shape{1, 1, 3};
    // Only the top three bits of each byte count: 0xa7 is 101 00111 and leaves 0xa0, 0x5f is 010
    // 11111 and leaves 0x40, 0xff leaves 0xe0.
    bytes image = {0xa7, 0x5f, 0xff};
    EXPECT_EQ(decode_all("<< /Filter /Fl /DecodeParms << /Predictor 2 /BitsPerComponent 1 /Columns 3 >> >>",
                         fenc::flate(fenc::tiff(image, shape))),
              (bytes{0xa0, 0x40, 0xe0}));
}

TEST(FilterPredictor, APngRowCutShortDecodesAsFarAsItGoes)
{
    fenc::image_shape shape{1, 8, 6};
    bytes image = sample(RANDOM, 6 * 3 + 4, 9); // three rows and four bytes
    // The types run 0, 1, 2, 3 down the rows, so the short fourth row is an averaged one and needs
    // both the row above and the bytes on its left.
    bytes rows = fenc::png(image, shape, [](size_t r) { return (int)(r % 5); });
    EXPECT_EQ(decode_all("<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 6 >> >>",
                         fenc::flate(rows)),
              image);
    // A type byte alone gives nothing; the rows before it stand.
    bytes whole(image.begin(), image.begin() + 18);
    bytes cut = fenc::png(whole, shape, 4);
    cut.push_back(2);
    EXPECT_EQ(decode_all("<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 6 >> >>",
                         fenc::flate(cut)),
              whole);
}

TEST(FilterPredictor, AnUnknownRowTypeIsTakenAsNone)
{
    // Rows of a type byte and two data bytes. Type 1 adds the byte on the left, so 5 5 becomes 5
    // 10; types 9 and 255 do not exist and their bytes pass unchanged.
    bytes rows = {1, 5, 5, 9, 7, 7, 255, 1, 2};
    EXPECT_EQ(decode_all("<< /Filter /Fl /DecodeParms << /Predictor 15 /Columns 2 >> >>",
                         fenc::flate(rows)),
              (bytes{5, 10, 7, 7, 1, 2}));
}

TEST(FilterPredictor, OnlyFlateAndLzwTakeOne)
{
    bytes data = {1, 2, 3, 4};
    // The data are encoded without any prediction. Were the predictor applied, 1 and 3 would be
    // eaten as row types and only two bytes would come out.
    EXPECT_EQ(decode_all("<< /Filter /AHx /DecodeParms << /Predictor 12 /Columns 1 >> >>",
                         fenc::asciihex(data)),
              data);
    EXPECT_EQ(decode_all("<< /Filter /RL /DecodeParms << /Predictor 2 /Colors 1 >> >>",
                         fenc::runlength(data)),
              data);
}

// ---------------------------------------------------------------------------
// Chains

TEST(FilterChain, TwoAndThreeFiltersWithParametersInOrder)
{
    fenc::image_shape shape{3, 8, 11};
    bytes image = sample(RAMP, shape.row() * 20, 1);
    bytes text = sample(TEXT, 20000, 2);

    // Filters are named in decoding order, so the encoders nest the other way round: the outermost
    // call belongs to the first name.
    EXPECT_EQ(decode_all("<< /Filter [/ASCIIHexDecode /FlateDecode] >>",
                         fenc::asciihex(fenc::flate(text))),
              text);
    // Parameters are matched to filters by position, so the nulls are needed to keep /EarlyChange
    // with the second filter.
    EXPECT_EQ(decode_all("<< /Filter [/A85 /LZW /RL] /DecodeParms [null << /EarlyChange 0 >> null] >>",
                         fenc::ascii85(fenc::lzw(fenc::runlength(text), 0))),
              text);
    // /DecodeParms stands before /Filter on purpose: the parser may not depend on the order of the
    // keys.
    EXPECT_EQ(decode_all("<< /DecodeParms [null << /Predictor 12 /Colors 3 /Columns 11 >>]"
                         " /Filter [/A85 /Fl] >>",
                         fenc::ascii85(fenc::flate(fenc::png(image, shape, 4)))),
              image);
    // Flate appears twice and only the last stage has a predictor, so parameters looked up by
    // filter name instead of position would spoil the first stage.
    EXPECT_EQ(decode_all("<< /Filter [/Fl /AHx /Fl] /DecodeParms [null null << /Predictor 2"
                         " /Colors 3 /Columns 11 >>] >>",
                         fenc::flate(fenc::asciihex(fenc::flate(fenc::tiff(image, shape))))),
              image);
}

TEST(FilterChain, EveryStageMustFitTheCapacity)
{
    // The hex stage's output is twice the final size: a capacity that holds
    // the result but not the hex text fails.
    bytes data = sample(RANDOM, 1000, 3);
    bytes enc = fenc::ascii85(fenc::flate(fenc::asciihex(data)));
    const std::string dict = "<< /Filter [/A85 /Fl /AHx] >>";
    int64_t hex_len = (int64_t)fenc::asciihex(data).size();
    // The 1000 bytes of the result would fit easily; it is the Flate stage, whose output is the
    // hex text, that lacks one byte.
    EXPECT_EQ(decode(dict, enc, hex_len - 1).rc, -1);
    outcome o = decode(dict, enc, hex_len);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.out, data);
    // Every capacity from there on gives the same bytes.
    for (int64_t cap : {hex_len + 1, hex_len * 3, hex_len * 50})
        EXPECT_EQ(decode(dict, enc, cap).out, data);
}

TEST(FilterChain, NoFilterCopiesTheDataWhenTheyFit)
{
    bytes data = B("1 0 2 5 (abc) [1]");
    EXPECT_EQ(decode("<< /Type /ObjStm >>", data, (int64_t)data.size()).out, data);
    EXPECT_EQ(decode("<< /Filter [] >>", data, (int64_t)data.size() + 3).out, data);
    // A plain copy keeps the same rule as the decoders: one byte short is a failure, not a
    // shortened copy.
    EXPECT_EQ(decode("<< /Filter null >>", data, (int64_t)data.size() - 1).rc, -1);
}

TEST(FilterChain, TheChainsBufferComesFromTheSeamAndItsFailureFailsTheRun)
{
    bytes text = sample(TEXT, 3000, 4);
    struct run_case {
        const char *dict;
        bytes data;
    } cases[] = {
        {"<< /Filter /Fl >>", fenc::flate(text)},
        {"<< /Filter [/AHx /Fl] >>", fenc::asciihex(fenc::flate(text))},
        {"<< /Filter [/A85 /RL /LZW] >>", fenc::ascii85(fenc::runlength(fenc::lzw(text, 1)))},
    };
    for (const run_case &c : cases) {
        filter_chain chain;
        ASSERT_EQ(filter_chain_parse(c.dict, (int64_t)strlen(c.dict), &chain), 0);
        bytes out(8000);
        // Fails the first allocation, then the second, and so on, until a run finishes without
        // reaching the one set to fail. That run made n - 1 allocations, which the last check
        // compares: 1 for a chain, even of three filters, and 0 for a single filter.
        for (long n = 1;; ++n) {
            unsigned long failures = mem_failures();
            mem_fail_at(n);
            int64_t len = 0;
            int rc = filter_chain_run(&chain, c.data.data(), (int64_t)c.data.size(), out.data(),
                                      (int64_t)out.size(), &len);
            // Read before the next line switches the forced failure off, and that happens before
            // any check, so the allocations of the rest of the test are not affected.
            bool reached = mem_fail_reached() != 0;
            mem_fail_at(0);
            if (reached) {
                EXPECT_EQ(rc, -1) << c.dict << " allocation " << n;
                EXPECT_EQ(len, 0);
                EXPECT_EQ(mem_failures(), failures + 1);
                continue;
            }
            EXPECT_EQ(rc, 0) << c.dict;
            EXPECT_EQ(bytes(out.begin(), out.begin() + len), text) << c.dict;
            // One buffer for a chain, none for a single filter.
            EXPECT_EQ(n - 1, c.data.size() && strchr(c.dict, '[') ? 1 : 0) << c.dict;
            break;
        }
    }
}

} // namespace
