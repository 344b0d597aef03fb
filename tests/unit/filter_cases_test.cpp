// The stream filters case by case: which chains a dictionary's /Filter and
// /DecodeParms make, and what each decoder makes of malformed data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "filter_encoders.h"

using namespace quarlen;
using fenc::bytes;
using namespace std::string_literals;

namespace {

// The chain as letters: F flate, H hex, 8 base-85, L LZW, R run-length.
std::string letters(const filter_chain &c)
{
    std::string s;
    // Each step's id indexes this string directly, so the filter ids have to run from 0 to 4 in
    // the order flate, hex, base-85, LZW, run-length. Renumber the ids and the letters must be
    // reordered with them.
    for (int i = 0; i < c.count; ++i)
        s += "FH8LR"[c.steps[i].id];
    return s;
}

int parse(const std::string &dict, filter_chain *chain)
{
    // An exact-size copy: the parser must not read past the text.
    std::vector<char> text(dict.begin(), dict.end());
    // The vector carries no terminating zero, so the parser has only the length to stop at. For
    // the empty text, data() may be null with a length of 0, and the parser must take that too.
    return filter_chain_parse(text.data(), (int64_t)text.size(), chain);
}

// Builds a dictionary whose /Filter array repeats one name n times: many("Fl", 2) gives "<<
// /Filter [ /Fl /Fl] >>". It serves the cases on either side of the chain's bound.
std::string many(const char *name, int n)
{
    std::string s = "<< /Filter [";
    for (int i = 0; i < n; ++i)
        s += std::string(" /") + name;
    return s + "] >>";
}

// One dictionary, the return code it must give and the chain as letters() spells it. The chain is
// compared for refused dictionaries as well, so their expected text is empty.
struct parse_case {
    std::string dict;
    int rc;
    const char *chain;
};

// Two outcomes with an empty chain are kept apart here. A code of 0 means that no filter applies,
// while -1 means that a filter is named, or something stands in its place, that cannot be turned
// into a chain.
TEST(FilterParse, NamesArraysAndWhatIsNoFilter)
{
    // An escape is # and two hex digits, and what follows them is plain text again: /A#385 is byte
    // 0x38, the character 8, and then a literal 5, so it reads as /A85. The longest accepted chain
    // has its H letters written out, so a change of FILTER_MAX_CHAIN needs that string changed
    // too.
    const parse_case cases[] = {
        {"<< /Filter /FlateDecode >>", 0, "F"},
        {"<</Filter/Fl>>", 0, "F"},
        {"<< /Filter [/ASCIIHexDecode /ASCII85Decode /LZWDecode /RunLengthDecode /FlateDecode] >>", 0, "H8LRF"},
        {"<< /Filter [ /AHx /A85 /LZW /RL /Fl ] >>", 0, "H8LRF"},
        // Escapes in values and keys.
        {"<< /Filter /Fl#61teDecode >>", 0, "F"},
        {"<< /Filter /#41#48x >>", 0, "H"},
        {"<< /Filt#65r /LZW >>", 0, "L"},
        {"<< /Filter /A#385 >>", 0, "8"},
        // Comments, other keys, references and strings before it.
        {"<< /Filter [/AHx%a comment ]\n/Fl] >>", 0, "HF"},
        {"<< /Length 10 0 R /Title (a \\) >> (string)) /Filter /RL >>", 0, "R"},
        {"<< /Type /ObjStm /N 3 /First 12 /Filter /Fl /Extends 5 0 R >>", 0, "F"},
        {"  \n<< /Filter /Fl >>", 0, "F"},
        {"<< /A {x} /Filter /Fl >>", 0, "F"},
        // Of a repeated key the last one counts.
        {"<< /Filter /Fl /Filter /RL >>", 0, "R"},
        // Where /Filter is no key of this dictionary.
        {"<< /DecodeParms << /Filter /Fl >> >>", 0, ""},
        {"<< /Title (/Filter /Fl) >>", 0, ""},
        {"<< /Subtype /Filter /F /Fl >>", 0, ""},
        {"<< /Kids [/Filter /Fl] >>", 0, ""},
        {"<< >> /Filter /Fl", 0, ""},
        {"<< /Filter null >>", 0, ""},
        {"<< /Filter [] >>", 0, ""},
        // A key without a value: a reader takes the missing value for null.
        {"<< /Filter >>", 0, ""},
                {"", 0, ""},
        {"not a dictionary /Filter /Fl", 0, ""},
        // Filters this layer cannot decode, and values that name none.
        {"<< /Filter /DCTDecode >>", -1, ""},
        {"<< /Filter /JPXDecode >>", -1, ""},
        {"<< /Filter /CCITTFaxDecode >>", -1, ""},
        {"<< /Filter /JBIG2Decode >>", -1, ""},
        {"<< /Filter /Crypt >>", -1, ""},
        {"<< /Filter /DCT >>", -1, ""},
        {"<< /Filter /fl >>", -1, ""},
        {"<< /Filter /FlateDecodeX >>", -1, ""},
        {"<< /Filter /Fl#20 >>", -1, ""},
        {"<< /Filter / >>", -1, ""},
        {"<< /Filter [/Fl /DCTDecode] >>", -1, ""},
        {"<< /Filter 5 0 R >>", -1, ""},
        {"<< /Filter [/Fl 5 0 R] >>", -1, ""},
        {"<< /Filter [/Fl null] >>", -1, ""},
        {"<< /Filter (FlateDecode) >>", -1, ""},
        {"<< /Filter [/Fl /AHx", -1, ""},
        {"<< /Filter /" + std::string(200, 'F') + " >>", -1, ""},
        // The bound on the chain's length.
        {many("AHx", FILTER_MAX_CHAIN), 0, "HHHHHHHHHHHHHHHH"},
        {many("AHx", FILTER_MAX_CHAIN + 1), -1, ""},
        {many("Fl", 1000), -1, ""},
    };
    for (const parse_case &c : cases) {
        filter_chain chain;
        // A count no case expects, so that a parser that returns without setting it cannot pass.
        // Even a refused dictionary has to leave the count at 0.
        chain.count = 99;
        EXPECT_EQ(parse(c.dict, &chain), c.rc) << c.dict;
        EXPECT_EQ(letters(chain), c.chain) << c.dict;
    }
}

// The step says which filter of the chain should have received the parameters: with [/AHx /Fl] and
// [null << ... >>] it is 1, the Flate filter. The braces in the table fill parms in the order
// predictor, colors, bits, columns, early change, as the first row's 12, 3, 16, 100, 1 shows.
struct parms_case {
    std::string dict;
    int rc;
    int step;
    filter_parms parms; // expected of that step when rc is 0
};

TEST(FilterParse, DecodeParmsAreReadCheckedAndGivenToTheirFilter)
{
    // The expected result wherever parameters are absent, do not apply or select no predictor.
    // Such rows may carry values like /Columns 0 and still give 0, because the bounds matter only
    // once a predictor is in use.
    const filter_parms none = filter_default_parms();
    // The refused sizes sit just past the bounds: 16777217 columns is 2^24 + 1 and 33 colors is
    // one above 32, and both largest values are accepted in HugeRowsAndColumnsStayWithinTheData.
    // References give -1 rather than the defaults, since the parser gets only the dictionary's
    // text and has nothing to look them up in.
    const parms_case cases[] = {
        {"<< /Filter /Fl /DecodeParms << /Predictor 12 /Colors 3 /BitsPerComponent 16 /Columns 100 >> >>",
         0, 0, {12, 3, 16, 100, 1}},
        {"<< /DecodeParms << /Columns 4 /Predictor 2 >> /Filter /Fl >>", 0, 0, {2, 1, 8, 4, 1}},
        {"<< /Filter [/Fl] /DecodeParms << /Predictor 12 /Columns 4 >> >>", 0, 0, {12, 1, 8, 4, 1}},
        {"<< /Filter /Fl /DecodeParms [<< /Predictor 12 /Columns 4 >>] >>", 0, 0, {12, 1, 8, 4, 1}},
        {"<< /Filter [/AHx /Fl] /DecodeParms [null << /Predictor 15 /Columns 4 >>] >>", 0, 1, {15, 1, 8, 4, 1}},
        {"<< /Filter [/AHx /Fl] /DecodeParms [5 << /Predictor 15 /Columns 4 >>] >>", 0, 1, {15, 1, 8, 4, 1}},
        {"<< /Filter /Fl /DecodeParms << /Pred#69ctor +12 /Columns 4 % note\n>> >>", 0, 0, {12, 1, 8, 4, 1}},
        {"<< /Filter /Fl /DecodeParms null >>", 0, 0, none},
        {"<< /Filter /Fl /DecodeParms [] >>", 0, 0, none},
        // A lone dictionary beside a chain of two names neither filter.
        {"<< /Filter [/Fl /AHx] /DecodeParms << /Predictor 12 /Columns 4 >> >>", 0, 0, none},
        // Nested dictionaries hold no parameters of this one.
        {"<< /Filter /Fl /DecodeParms << /X << /Predictor 12 >> >> >>", 0, 0, none},
        // Predictors that are none, and parameters nothing uses.
        {"<< /Filter /Fl /DecodeParms << /Predictor 1 /Columns 0 >> >>", 0, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 3 /Columns 0 >> >>", 0, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 16 /Colors 99 >> >>", 0, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 12.5 /Columns 4 >> >>", 0, 0, none},
        {"<< /Filter /AHx /DecodeParms << /Predictor 12 /Columns 0 >> >>", 0, 0, none},
        {"<< /Filter /Fl /DecodeParms << /EarlyChange 0 >> >>", 0, 0, none},
        // LZW's early change: 0, or 1 for anything else.
        {"<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", 0, 0, {1, 1, 8, 1, 0}},
        {"<< /Filter /LZW /DecodeParms << /EarlyChange 7 >> >>", 0, 0, {1, 1, 8, 1, 1}},
        {"<< /Filter /LZW /DecodeParms << /EarlyChange 0 /Predictor 2 /Colors 4 >> >>", 0, 0, {2, 4, 8, 1, 0}},
        // Parameters no predictor can work with, and values elsewhere.
        {"<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 0 >> >>", -1, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 16777217 >> >>", -1, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 99999999999999999999 >> >>", -1, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns -4 >> >>", -1, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 2 /Colors 33 >> >>", -1, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 2 /Colors 0 >> >>", -1, 0, none},
        {"<< /Filter /LZW /DecodeParms << /Predictor 10 /BitsPerComponent 3 >> >>", -1, 0, none},
        {"<< /Filter /Fl /DecodeParms 7 0 R >>", -1, 0, none},
        {"<< /Filter /Fl /DecodeParms [7 0 R] >>", -1, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 5 0 R >> >>", -1, 0, none},
        {"<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 5 0 R >> >>", -1, 0, none},
        {"<< /Filter /LZW /DecodeParms << /EarlyChange 5 0 R >> >>", -1, 0, none},
    };
    for (const parms_case &c : cases) {
        filter_chain chain;
        ASSERT_EQ(parse(c.dict, &chain), c.rc) << c.dict;
        // A refused dictionary has no step whose parameters could be compared.
        if (c.rc != 0)
            continue;
        // Has to stop the test on failure, because the next line indexes the steps with c.step.
        ASSERT_GT(chain.count, c.step) << c.dict;
        const filter_parms &p = chain.steps[c.step].parms;
        EXPECT_EQ(p.predictor, c.parms.predictor) << c.dict;
        EXPECT_EQ(p.colors, c.parms.colors) << c.dict;
        EXPECT_EQ(p.bits, c.parms.bits) << c.dict;
        EXPECT_EQ(p.columns, c.parms.columns) << c.dict;
        EXPECT_EQ(p.early_change, c.parms.early_change) << c.dict;
    }
}

// ---------------------------------------------------------------------------
// Malformed data

// Nine-bit LZW codes, first bit highest, the last byte padded with zeros.
bytes codes9(std::initializer_list<unsigned> codes)
{
    // Each code is written nine bits wide, whatever its place in the list. The lists must
    // therefore stay short enough that a decoder's table has not yet grown to ten-bit codes, and
    // each code must be below 512.
    bytes out;
    // acc holds the bits not yet written and n says how many there are. At most 7 are left over
    // from one code to the next, so acc never needs more than 16 bits.
    uint32_t acc = 0;
    int n = 0;
    for (unsigned c : codes) {
        acc = acc << 9 | c;
        n += 9;
        // Takes whole bytes from the top. Code 65 is 001000001: the byte 0x20 goes out and a
        // single 1 bit waits for the next code.
        while (n >= 8) {
            out.push_back((unsigned char)(acc >> (n - 8)));
            n -= 8;
        }
        acc &= (1u << n) - 1;
    }
    // Nothing is left after a multiple of eight codes, as 72 bits fill nine bytes. Otherwise the
    // padding is at most 7 zero bits, too few for a decoder to read as another code.
    if (n)
        out.push_back((unsigned char)(acc << (8 - n)));
    return out;
}

// A plain literal turns into a std::string only up to its first zero byte. Data with zeros inside
// therefore need the s suffix or an explicit length.
bytes B(const std::string &s) { return bytes(s.begin(), s.end()); }

struct data_case {
    const char *what;
    const char *dict;
    bytes in;
    int rc;
    bytes out;
};

// Bad data mostly count as an early end: the code is 0 and the output is what was decoded before
// the fault. Only Flate data without a zlib header give -1, alone or behind another stage.
TEST(FilterMalformed, EachDecoderEndsBadDataAsDocumented)
{
    // 87cUR is the base-85 group for these four bytes. Many of the rows put something malformed
    // before, inside or after it.
    const bytes hell = B("Hell");
    // Some rows worked out: five u make 85^5 - 1 = 4437053124, which less 2^32 is 142085828, or
    // 0x08780ec4. In LZW, 65 then 258 uses the entry being defined, A plus its own first letter,
    // hence AAA. The run-length byte 0xfe repeats the next byte 257 - 254 = 3 times. In the hex
    // row with white space, \0003 is a zero byte followed by the digit 3.
    const data_case cases[] = {
        {"hex: an odd digit count ends in a high half", "<< /Filter /AHx >>", B("616"), 0, B("a`")},
        {"hex: white space anywhere", "<< /Filter /AHx >>", B(" 6\n1\t6 2\r\f6\0003>"s), 0, B("abc")},
        {"hex: nothing after the end", "<< /Filter /AHx >>", B("6162>6364"), 0, B("ab")},
        {"hex: a byte that is no digit ends the data", "<< /Filter /AHx >>", B("61x62"), 0, B("a")},
        {"hex: nothing at all", "<< /Filter /AHx >>", B(""), 0, B("")},
        {"hex: an odd digit before the end", "<< /Filter /AHx >>", B("6>"), 0, B("`")},
        {"a85: z for four zeros", "<< /Filter /A85 >>", B("87cURz~>"), 0, B(std::string("Hell\0\0\0\0", 8))},
        {"a85: z inside a group", "<< /Filter /A85 >>", B("87cUR!!z!!!!!"), 0, hell},
        {"a85: a group above 2^32 - 1 wraps", "<< /Filter /A85 >>", B("87cURs8W-\"87cUR"), 0, B("Hell\0\0\0\0Hell"s)},
        {"a85: the largest group", "<< /Filter /A85 >>", B("s8W-!"), 0, bytes(4, 0xff)},
        {"a85: five u", "<< /Filter /A85 >>", B("uuuuu"), 0, bytes{0x08, 0x78, 0x0e, 0xc4}},
        {"a85: a last group of one digit", "<< /Filter /A85 >>", B("87cUR!~>"), 0, hell},
        {"a85: a last group of two digits", "<< /Filter /A85 >>", B("87cURDZ~>"), 0, B("Hello")},
        {"a85: a last group that wraps", "<< /Filter /A85 >>", B("87cURuu~>"), 0, B("Hell\x08")},
        {"a85: a leading <~ is no digit", "<< /Filter /A85 >>", B("<~87cUR~>"), 0, B("")},
        {"a85: a byte outside the alphabet", "<< /Filter /A85 >>", B("87cUR87{cUR"), 0, hell},
        {"a85: nothing after the end", "<< /Filter /A85 >>", B("87cUR~>87cUR"), 0, hell},
        {"a85: a tilde alone ends the data", "<< /Filter /A85 >>", B("87cUR~87cUR"), 0, hell},
        {"a85: white space inside a group", "<< /Filter /A85 >>", B("87 c\nU\tR"), 0, hell},
        {"lzw: a code beyond the table", "<< /Filter /LZW >>", codes9({256, 65, 66, 300, 67}), 0, B("AB")},
        {"lzw: the next code first", "<< /Filter /LZW >>", codes9({256, 258, 65}), 0, B("")},
        {"lzw: the code being defined", "<< /Filter /LZW >>", codes9({65, 258, 257}), 0, B("AAA")},
        {"lzw: no end code", "<< /Filter /LZW >>", codes9({65, 66, 258}), 0, B("ABAB")},
        {"lzw: nothing after the end code", "<< /Filter /LZW >>", codes9({65, 257, 66}), 0, B("A")},
        {"lzw: a clear forgets the table", "<< /Filter /LZW >>", codes9({65, 66, 256, 258, 67}), 0, B("AB")},
        {"lzw: a code cut short", "<< /Filter /LZW >>", bytes{0x20, 0x80}, 0, B("A")},
        {"lzw: nothing at all", "<< /Filter /LZW >>", bytes{}, 0, B("")},
        {"rl: a literal run past the end", "<< /Filter /RL >>", bytes{4, 'a', 'b'}, 0, B("ab")},
        {"rl: a repeat without its byte", "<< /Filter /RL >>", bytes{1, 'a', 'b', 0xfe}, 0, B("ab")},
        {"rl: nothing after the end", "<< /Filter /RL >>", bytes{0xfe, 'x', 128, 0, 'y'}, 0, B("xxx")},
        {"rl: no end", "<< /Filter /RL >>", bytes{0x81, 'z'}, 0, bytes(128, 'z')},
        {"flate: data cut off give what came before", "<< /Filter /Fl >>", bytes{0x78, 0x9c, 0x4b, 0x4c}, 0, B("a")},
        {"flate: no zlib header", "<< /Filter /Fl >>", B("plain text"), -1, B("")},
        {"chain: a failing stage fails the chain", "<< /Filter [/AHx /Fl] >>", B("706c61696e"), -1, B("")},
        {"chain: a cut Flate stage feeds the next", "<< /Filter [/AHx /Fl] >>", B("789c4b4c"), 0, B("a")},
        {"chain: an empty stage feeds the next", "<< /Filter [/AHx /RL] >>", B(">"), 0, B("")},
    };
    for (const data_case &c : cases) {
        filter_chain chain;
        // The dictionary must parse, so that a -1 expected by a row can come only from running the
        // chain.
        ASSERT_EQ(filter_chain_parse(c.dict, (int64_t)strlen(c.dict), &chain), 0) << c.what;
        bytes in(c.in), out(4096);
        // An impossible length: if a run succeeds without setting it, the resize below fails
        // instead of passing on a stale value.
        int64_t len = -1;
        int rc = filter_chain_run(&chain, in.data(), (int64_t)in.size(), out.data(),
                                  (int64_t)out.size(), &len);
        EXPECT_EQ(rc, c.rc) << c.what;
        // After a failure the buffer is cut to nothing, which matches the empty output of those
        // rows. What a failed run may have left in the buffer is not checked.
        out.resize(rc == 0 ? (size_t)len : 0);
        EXPECT_EQ(out, c.out) << c.what;
    }
}

TEST(FilterMalformed, CapacitiesOutsideTheBoundsAreRefused)
{
    filter_chain chain;
    // 18 is the exact length of this text and has to change with it.
    ASSERT_EQ(filter_chain_parse("<< /Filter /AHx >>", 18, &chain), 0);
    unsigned char in[2] = {'6', '1'}, out[1];
    // Starts at a value other than 0, so the check after the first refusal shows that the call
    // itself reset it.
    int64_t len = 5;
    EXPECT_EQ(filter_chain_run(&chain, in, 2, out, -1, &len), -1);
    EXPECT_EQ(len, 0);
    // The buffer really holds one byte. This capacity has to be refused for its size alone,
    // although the data would decode to a single byte.
    EXPECT_EQ(filter_chain_run(&chain, in, 2, out, FILTER_MAX_OUTPUT + 1, &len), -1);
    EXPECT_EQ(filter_chain_run(&chain, in, -2, out, 1, &len), -1);
    // A capacity that the output fills exactly is enough: the digits 61 make the one byte 'a'.
    EXPECT_EQ(filter_chain_run(&chain, in, 2, out, 1, &len), 0);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(out[0], 'a');
    // Nothing to write needs no room.
    EXPECT_EQ(filter_chain_run(&chain, in, 0, nullptr, 0, &len), 0);
    EXPECT_EQ(len, 0);
}

TEST(FilterMalformed, HugeRowsAndColumnsStayWithinTheData)
{
    // A row far longer than the data: the one short row decodes as far as
    // it goes, for both predictors and the widest pixels.
    bytes rows = {1, 1, 2, 3, 4, 5, 6, 7};
    // The first two shapes have rows of 2^24 * 32 * 16 = 2^33 bits, or 2^30 bytes, so a row length
    // worked out in 32 bits would overflow. The third has rows of 6291456 bytes with pixels of
    // three bits, which do not end on byte boundaries.
    for (const char *p : {"/Predictor 11 /Columns 16777216 /Colors 32 /BitsPerComponent 16",
                          "/Predictor 2 /Columns 16777216 /Colors 32 /BitsPerComponent 16",
                          "/Predictor 2 /Columns 16777216 /Colors 3 /BitsPerComponent 1"}) {
        filter_chain chain;
        std::string dict = std::string("<< /Filter /Fl /DecodeParms << ") + p + " >> >>";
        ASSERT_EQ(filter_chain_parse(dict.data(), (int64_t)dict.size(), &chain), 0) << p;
        // The buffer is far smaller than a full row, so the decoder may write only as much as the
        // eight bytes of data call for.
        bytes z = fenc::flate(rows), out(64);
        int64_t len = 0;
        EXPECT_EQ(filter_chain_run(&chain, z.data(), (int64_t)z.size(), out.data(), 64, &len), 0) << p;
        // An upper bound and not an equality, because with predictor 11 the first byte of the row
        // is its PNG type and is not part of the output. The decoded bytes themselves are not
        // compared here.
        EXPECT_LE(len, (int64_t)rows.size()) << p;
    }
}

} // namespace
