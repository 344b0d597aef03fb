// Values and dictionary texts: where a value ends, the NUL rewrites of the
// copy, the limits an object's dictionary must close before, and the tests
// made on dictionary texts.
#include <gtest/gtest.h>

#include "fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/base.h"
#include "base/base_testing.h"
#include "lex/lex.h"
#include "load/load.h"
#include "rules/rules.h"

using namespace quarlen;

namespace {

using fx::exact;

std::string B(const char *s, size_t n) { return std::string(s, n); }

int64_t skip(const std::string &t, int64_t pos = 0)
{
    exact e(t);
    return skip_pdf_value({e.p, e.n}, pos);
}

// The dictionary text as a string; "<null>" when there is none.
std::string taken(char *text)
{
    if (!text)
        return "<null>";
    std::string s(text);
    mem_free(text);
    return s;
}

std::string dict_at(const std::string &t, int64_t start = 0)
{
    exact e(t);
    return taken(dict_text_at({e.p, e.n}, start));
}

} // namespace

TEST(SkipPdfValue, EndOfEachKindOfValue)
{
    struct {
        std::string text;
        int64_t want;
    } cases[] = {
        {"/Type/Page", 5},
        {"/", 1},                           // an empty name
        {"/A+b-c_d#e", 10},                 // an escape's "#" is part of it
        {"/Arial,Bold /X", 11},             // a name ends at white space
        {"/A.b(c)", 4},                     // or a delimiter
        {"/Abc", 4},
        {"(a (b) \\) c) rest", 12},         // nested pair and an escaped ")"
        {"(abc\\", -1},                     // backslash as the last byte
        {"(abc\\)", -1},
        {"(abc", -1},
        {"(", -1},
        {"()", 2},
        {"<< /A << /B 1 >> >>", 19},
        {"<< /A (>>) >>", 13},
        {"<< /A (x", -1},
        {"<< /A 1 >", -1},
        {"<<>>", 4},                        // ">>" as the last two bytes
        {"<<>", -1},
        {"<< < > >> x", 9},                 // single "<" and ">" are plain bytes
        {"<48656C6C6F>", 12},
        {"<48656C6C6F", -1},
        {"<", -1},
        {"<>", 2},
        {"[1 [2] (]) 3]", 13},
        {"[<< ] >> ]", 5},                  // "<<" is passed as a pair, not tracked
        {"[1 2", -1},
        {"[(a)", -1},
        {"[ (", -1},
        {"[", -1},
        {"[]", 2},
        {"12 0 R /X", 6},
        {"12 0 obj", 2},
        {"12 0 Rx", 2},
        {"12 0 R1", 2},
        {"12 0 R", 6},                      // R as the last byte
        {"12 0 R]", 6},
        {"12\n0\tR", 6},
        {"12  R", 2},                       // no generation number
        {"12 0", 2},
        {"1.5 0 R", 7},
        {"12.", 3},
        {"12.50x", 5},
        {"-.5", 3},
        {"+7", 2},
        {"-", 1},                           // a sign as the last byte
        {"- 3", 1},
        {"true]", 4},
        {"null", 4},
        {"false1", 6},                      // one token: no keyword false
        {".5", -1},
        {B("\f1", 2), -1},                  // FF is no value white space
        {B("\0\t\n\r 5", 6), 6},            // these are
        {")", -1},
        {"]", -1},
        {">", -1},
        {"{", -1},
        {"#", -1},
        {"%", -1},
        {"\x80", -1},
        {"   ", -1},
        {"", -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(skip(c.text), c.want) << c.text;
    EXPECT_EQ(skip("ab /X", 2), 5);
    EXPECT_EQ(skip("/X", 2), -1);
    EXPECT_EQ(skip("/X", 7), -1);
}

TEST(DictTextAt, CopiesExactlyTheDictionaryWithNulRewrites)
{
    struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"<< /A (x) >> trailing", "<< /A (x) >>"},
        {"<< /A << /B 1 >> >>>>", "<< /A << /B 1 >> >>"},
        {"<< /A (>>) >>", "<< /A (>>) >>"},
        {"<< /A 1", "<null>"},
        {"<< /A (x", "<null>"},
        {"<< /A 1 >", "<null>"},
        {B("<< /A\0/B >>", 11), "<< /A /B >>"},                 // NUL outside strings
        {B("<< /A (x\0y) >>", 14), "<< /A (x\\000y) >>"},       // NUL inside a string
        {B("<< /A (x\\\0y) >>", 15), "<< /A (x\\000y) >>"},     // backslash and NUL inside
        {B("<< /A \\\0 >>", 11), "<< /A \\  >>"},               // backslash and NUL outside
        {B("<< (a\\)\0) >>", 12), "<< (a\\)\\000) >>"},         // an escaped ")" keeps the depth
        {B("<< (a) \0 >>", 11), "<< (a)   >>"},                 // depth back at 0
        {B("<< (a)) \0 >>", 12), "<< (a))   >>"},               // depth never below 0
        {B("<< ) (\0) >>", 11), "<< ) (\\000) >>"},            // so one "(" opens a string
        {B("<< ((a) \0) >>", 13), "<< ((a) \\000) >>"},
        {B("\0\0<<\0>>", 7), "<null>"},                          // no "<<" at start
    };
    for (auto &c : cases)
        EXPECT_EQ(dict_at(c.text), c.want) << c.text;
    EXPECT_EQ(dict_at("x << /A 1 >>", 2), "<< /A 1 >>");
    EXPECT_EQ(dict_at("<<", 0), "<null>");
    EXPECT_EQ(dict_at("<", 0), "<null>");
    EXPECT_EQ(dict_at("<<>>", 3), "<null>");
    EXPECT_EQ(dict_at("<<>>", -1), "<null>");
}

TEST(DictTextAt, NulFreeCopyFitsItsSizeBound)
{
    // Strings full of NULs and escaped NULs: the copy must fit the one
    // allocation of range + 3 per NUL + 1 (ASan watches the writes).
    std::mt19937 rng(5);
    const std::string alphabet = B("\0\\()<> a", 8);
    for (int round = 0; round < 5000; round++) {
        std::string body;
        size_t n = rng() % 30;
        for (size_t i = 0; i < n; i++)
            body += alphabet[rng() % alphabet.size()];
        std::string t = "<<" + body + ">>";
        exact e(t);
        char *c = dict_text_at({e.p, e.n}, 0);
        int64_t end = skip_pdf_value({e.p, e.n}, 0);
        ASSERT_EQ(c != nullptr, end > 0) << body;
        if (!c)
            continue;
        size_t nuls = (size_t)std::count(t.begin(), t.begin() + end, '\0');
        EXPECT_LE(strlen(c), (size_t)end + 3 * nuls);
        EXPECT_EQ(c[0], '<');
        EXPECT_EQ(c[strlen(c) - 1], '>');
        mem_free(c);
    }
}

TEST(DictTextAt, AllocationFailureGivesNull)
{
    std::string t = "<< /A 1 >>";
    mem_fail_at(1);
    char *c = dict_text_at({t.data(), (int64_t)t.size()}, 0);
    EXPECT_TRUE(mem_fail_reached());
    mem_fail_at(0);
    EXPECT_EQ(c, nullptr);
}

namespace {

// A file-backed document and one entry in it, built by hand.
struct one_obj {
    exact file;
    doc d{};
    obj_entry e{};
    explicit one_obj(const std::string &bytes) : file(bytes)
    {
        d.data = file.p;
        d.size = file.n;
        e.num = 1;
        e.hdr_off = 0;
        e.dict_off = e.stream_kw_off = e.data_off = e.data_end = -1;
        e.endobj_off = -1;
        size_t p = bytes.find("<<");
        if (p != std::string::npos)
            e.dict_off = (int64_t)p;
        p = bytes.find("stream");
        if (p != std::string::npos) {
            e.stream_kw_off = (int64_t)p;
            e.has_stream = 1;
        }
        p = bytes.find("endobj");
        if (p != std::string::npos) {
            e.endobj_off = (int64_t)p;
        }
    }
};

// An object-stream member whose text is exactly its bytes.
struct member {
    exact bytes;
    obj_entry e{};
    explicit member(const std::string &t) : bytes(t)
    {
        e.num = 4;
        e.hdr_off = e.dict_off = e.stream_kw_off = e.data_off = e.data_end = -1;
        e.endobj_off = -1;
        e.in_objstm = 1;
        e.text = bytes.p;
        e.text_len = bytes.n;
    }
};

} // namespace

TEST(GetObjDictText, FileObjectsCloseBeforeStreamOrEndobj)
{
    struct {
        std::string bytes;
        std::string want;
    } cases[] = {
        {"1 0 obj << /A 1 >> endobj", "<< /A 1 >>"},
        {"1 0 obj << /L 3 >>\nstream\nabc\nendstream endobj", "<< /L 3 >>"},
        // The ">>" lies beyond the stream keyword: no dictionary text.
        {"1 0 obj << /A (x stream ) >> endobj", "<null>"},
        {"1 0 obj << /A (x endobj ) >> endobj", "<null>"},
        {"1 0 obj << /A 1 >>", "<< /A 1 >>"}, // no endobj: up to the end of the file
        {"1 0 obj << /A 1", "<null>"},
    };
    for (auto &c : cases) {
        one_obj o(c.bytes);
        EXPECT_EQ(taken(get_obj_dict_text(&o.d, &o.e)), c.want) << c.bytes;
    }

    one_obj o("1 0 obj 5 endobj");
    EXPECT_EQ(o.e.dict_off, -1);
    EXPECT_EQ(taken(get_obj_dict_text(&o.d, &o.e)), "<null>");
    one_obj m("1 0 obj << /A 1 >> endobj");
    m.e.dict_off = 9; // does not point at "<<"
    EXPECT_EQ(taken(get_obj_dict_text(&m.d, &m.e)), "<null>");
    m.e.dict_off = 8;
    m.e.endobj_off = 9; // limit before the second "<": no room
    EXPECT_EQ(taken(get_obj_dict_text(&m.d, &m.e)), "<null>");
    m.e.endobj_off = 999; // a limit past the file is held to the file
    EXPECT_EQ(taken(get_obj_dict_text(&m.d, &m.e)), "<< /A 1 >>");
    EXPECT_EQ(get_obj_dict_text(&m.d, nullptr), nullptr);
}

TEST(GetObjDictText, ObjectStreamMembersMustStartWithTheDictionary)
{
    struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"<< /A 1 >>", "<< /A 1 >>"},
        {"<< /A 1 >> 7", "<< /A 1 >>"},
        {" << /A 1 >>", "<null>"}, // white space before "<<"
        {"<< /A 1 >", "<null>"},
        {"<", "<null>"},
        {"", "<null>"},
        {"[1 2]", "<null>"},
    };
    for (auto &c : cases) {
        member m(c.text);
        EXPECT_EQ(taken(get_obj_dict_text(nullptr, &m.e)), c.want) << c.text;
    }
    member m("<< /A 1 >>");
    m.e.text = nullptr;
    EXPECT_EQ(get_obj_dict_text(nullptr, &m.e), nullptr);
}


TEST(CountAaDictEntries, NamesAtTheDictionarysOwnLevel)
{
    struct {
        const char *text;
        int want;
    } cases[] = {
        {"<< /O 5 0 R /PC 6 0 R >>", 2},
        {"<< /O << /S /JavaScript >> >>", 1},
        {"<< /U /Foo >>", 2},
        {"<< /_x 1 >>", 0},
        {"<< /#41 1 >>", 0},
        {"<< /A [/B /C] >>", 3},     // names in arrays at depth 1 count
        {"<< /T (/X) >>", 1},        // a name inside a string is no entry
        {"<< /T (>>) /O 5 0 R >>", 2}, // nor does a string's ">>" close anything
        {"<< %/X >>\n/O 5 0 R >>", 1}, // a comment names and closes nothing
        {"<< /T (%) /O 5 0 R >>", 2},  // a "%" in a string starts no comment
        {"/A << /B >>", 1},          // depth 0 does not count
        {"<< /A1/B2 >>", 2},
        {"<< /T </B> /O 5 0 R >>", 2}, // a hex string holds no name
        {"<< /O.x#20 5 0 R >>", 1},    // one name, to white space
        {"<< /", 0},
        {"<", 0},
        {"", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(count_aa_dict_entries(fx::text_span(c.text)), c.want) << c.text;
}

// Offsets far outside the range and negative lengths read nothing and
// overflow nothing (UBSan watches).
TEST(ValueBounds, ExtremeArguments)
{
    exact e("<< /A 1 >>");
    for (int64_t x : {INT64_MIN, INT64_MIN + 1, (int64_t)-1, INT64_MAX - 1, INT64_MAX}) {
        EXPECT_EQ(skip_pdf_value({e.p, x < 0 ? x : -1}, 0), -1);
        EXPECT_EQ(dict_text_at({e.p, x < 0 ? x : -1}, 0), nullptr);
        if (x > 0) {
            EXPECT_EQ(skip_pdf_value({e.p, e.n}, x), -1);
            EXPECT_EQ(dict_text_at({e.p, e.n}, x), nullptr);
        } else {
            EXPECT_EQ(dict_text_at({e.p, e.n}, x), nullptr);
        }
    }
    one_obj o("1 0 obj << /A 1 >> endobj");
    for (int64_t x : {INT64_MIN, (int64_t)-1, INT64_MAX}) {
        obj_entry en = o.e;
        en.dict_off = x;
        EXPECT_EQ(get_obj_dict_text(&o.d, &en), nullptr);
        en = o.e;
        en.stream_kw_off = x; // past the file: held to it; not above 0: endobj counts
        EXPECT_EQ(taken(get_obj_dict_text(&o.d, &en)), "<< /A 1 >>");
    }
}

// Every value and dictionary reader over every prefix of tricky texts, in
// blocks of exactly that length, at every start.
TEST(ValueBounds, NoReadOutsideTheRange)
{
    const std::string corpus[] = {
        "<< /A (x\\)y(z)) /B <4142> /C [1 [2 0 R] (]) <<>>] /D 12 0 R /E -1.5 /F true >>",
        "[<< /Rect [0 0 10 10] >> 5 0 R] 1.5 0 R + - .",
        B("<<\0/A\0(\0\\\0)>>\0", 15),
        "((((\\\\\\ <<<< >>>> [[[ ]]] <ab",
    };
    for (const std::string &full : corpus) {
        for (size_t n = 0; n <= full.size(); n++) {
            exact e(full.substr(0, n));
            for (int64_t s = -1; s <= e.n + 1; s++) {
                int64_t r = skip_pdf_value({e.p, e.n}, s);
                EXPECT_TRUE(r == -1 || (r > s && r <= e.n));
                if (s >= 0 && s + 1 < e.n && e.p[s] == '<' && e.p[s + 1] == '<')
                    mem_free(dict_text_at({e.p, e.n}, s));
            }
            member m(full.substr(0, n));
            mem_free(get_obj_dict_text(nullptr, &m.e));
        }
    }
}
