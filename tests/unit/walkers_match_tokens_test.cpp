// The fast walks that end a value or find a dictionary's close, against the
// same walks written plainly on tokens (lex_testing.h): on random soups of
// the bytes that steer them and on hostile shapes, every start must end
// where a reader's tokens end it. A string, a hex string or a comment is
// one token: nothing inside it opens or closes anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "lex/lex.h"
#include "lex/lex_testing.h"
#include "load/closes.h"
#include "load/load.h"
#include "model/model.h"

using namespace quarlen;

namespace {

using fx::shown;

// Bytes drawn with weights: the delimiters often enough that brackets
// nest, strings close and hex strings end, the rest as filler.
std::string soup(std::mt19937_64 &rng, size_t n)
{
    static const char heavy[] = "<<<>>>(()[]//%\\\\#";
    static const char light[] = "0129aRx \n\r";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        unsigned r = (unsigned)(rng() % 16);
        if (r == 0)
            s.push_back('\0');
        else if (r < 10)
            s.push_back(heavy[rng() % (sizeof heavy - 1)]);
        else
            s.push_back(light[rng() % (sizeof light - 1)]);
    }
    return s;
}

// Every fast walk at every start of s (every step-th one) against the
// token walks; the loader's shared close walk with every "<" as a start.
void expect_walks_agree(const std::string &s, int64_t step = 1)
{
    fx::exact e(s);
    const span t = {e.p, e.n};
    skip_memo plain_memo, table_memo;
    skip_memo_init(&plain_memo, t);
    skip_memo_init(&table_memo, t);
    table_memo.budget = 0; // every kind answered from its table
    std::vector<int64_t> lt;
    for (int64_t p = 0; p <= t.n; p++) {
        if (p < t.n && s[(size_t)p] == '<')
            lt.push_back(p);
        if (p % step)
            continue;
        ASSERT_EQ(find_dict_close(t, p), token_dict_close(t, p)) << "close from " << p << " in " << shown(s);
        const int64_t want = token_value_end(t, p);
        const int64_t got = skip_pdf_value(t, p);
        if (want != -2) {
            ASSERT_EQ(got, want) << "value at " << p << " in " << shown(s);
            ASSERT_EQ(value_end(t, p), want) << "value_end at " << p << " in " << shown(s);
        }
        ASSERT_EQ(skip_pdf_value_memo(&plain_memo, p), got) << "memo at " << p << " in " << shown(s);
        ASSERT_EQ(skip_pdf_value_memo(&table_memo, p), got) << "table at " << p << " in " << shown(s);
    }
    // The tables again from the end backwards: answers depend on no order.
    for (int64_t p = t.n; p >= 0; p -= step)
        ASSERT_EQ(skip_pdf_value_memo(&table_memo, p), skip_pdf_value(t, p)) << p << " in " << shown(s);
    skip_memo_free(&plain_memo);
    skip_memo_free(&table_memo);
    std::vector<int64_t> got(lt.size(), 99);
    find_dict_closes(t.p, t.n, lt.data(), (int64_t)lt.size(), got.data());
    for (size_t i = 0; i < lt.size(); i++)
        ASSERT_EQ(got[i], token_dict_close(t, lt[i])) << "shared close from " << lt[i] << " in " << shown(s);
}

} // namespace

TEST(WalkersMatchTokens, RandomSoups)
{
    std::mt19937_64 rng(20270104);
    for (int round = 0; round < 4000; round++) {
        std::string s = soup(rng, (size_t)(rng() % 72));
        expect_walks_agree(s);
        if (HasFatalFailure())
            return;
    }
    // Longer texts, where the tables and the shared walk have room to
    // differ from a walk per start.
    for (int round = 0; round < 12; round++) {
        std::string s = soup(rng, 3000 + (size_t)(rng() % 3000));
        expect_walks_agree(s, 5);
        if (HasFatalFailure())
            return;
    }
}

TEST(WalkersMatchTokens, HostileShapes)
{
    std::vector<std::string> texts = {
        "<</A<>>>", "<</A<>>>>", "<< /A <ab>> >>", "<< /A <(> >>", "<< /A <<>> <",
        "[<]>]", "[<<]>>]", "[ (]) <]> % ]\n ]", "<< /A (>>) /B <</C 1>> >>",
        "<< % >> ( \n >>", "<< %", "<<(", "<<(\\", "(((((", "[[[[[[", "<<<<<<<<",
        "<<<<<<>>", "<<<>>>", "<><><>>>", "<< <%> >>", "<< <\\> >>", "<< <[> ] >>",
        "<< /K [<< /A <>> >>] >>", "(\\\\) (\\)) >>", "<< /A #>> >>", "<< /A/#3E#3E >>",
        std::string("<< \0<\0> >>", 11), "<\n1 0 obj <\n2 0 obj <<\n>> >>",
    };
    std::string runs;
    for (int i = 0; i < 300; i++)
        runs += "<< [ ( <";
    texts.push_back(runs);
    texts.push_back(std::string(500, '[') + std::string(499, ']'));
    texts.push_back(std::string(500, '<') + std::string(498, '>'));
    texts.push_back(std::string(400, '(') + "\\" + std::string(400, ')'));
    for (const std::string &s : texts) {
        expect_walks_agree(s);
        if (HasFatalFailure())
            return;
    }
    // The cases a reader settles at a glance.
    struct {
        const char *text;
        int64_t value_end;
    } cases[] = {
        {"<</A<>>>", 8},           // "<>" is an empty hex string, then ">>"
        {"<</A<>>", -1},           // ... so here one ">" is short
        {"<< /A <ab>> >>", 14},     // the ">" after the hex string is no half of ">>"
        {"<< /A <(> >>", 12},       // nor does a "(" in one open a string
        {"[<]>]", 5},
        {"[ (]) <]> % ]\n ]", 16},
        {"<< /A [<<]>> >>", 15},    // an array counts only its own brackets
    };
    for (auto &c : cases) {
        fx::exact e(c.text);
        EXPECT_EQ(skip_pdf_value({e.p, e.n}, 0), c.value_end) << c.text;
    }
}

namespace {

std::vector<int64_t> kids_of(const std::string &s)
{
    fx::exact e(s);
    kids_cursor c;
    std::vector<int64_t> got;
    if (!kids_begin({e.p, e.n}, &c))
        return got;
    int64_t n, from, to;
    for (int k; (k = kids_next(&c, &n, &from, &to)) != kid_end;)
        got.push_back(k == kid_number ? n : -(int64_t)k);
    return got;
}

std::vector<int64_t> refs_of(const std::string &s)
{
    fx::exact e(s);
    int64_t out[16];
    int64_t n = collect_ref_list(nullptr, {e.p, e.n}, 0, "Kids", out, 16);
    return n < 0 ? std::vector<int64_t>{-1} : std::vector<int64_t>(out, out + n);
}

} // namespace

// A string in a reference array is one element and names no object; its
// "]" ends nothing. The page tree's /Kids and the reference arrays read so.
TEST(WalkersMatchTokens, ArraysPassOverStrings)
{
    using v = std::vector<int64_t>;
    struct {
        const char *text;
        v want;
    } cases[] = {
        {"<< /Kids [(1 0 R) 4 0 R] >>", {4}},
        {"<< /Kids [(]) 4 0 R] >>", {4}},
        {"<< /Kids [(a(b)c\\) 9 0 R) 4 0 R] >>", {4}},
        {"<< /Kids [<31> 4 0 R <2032> 5 0 R] >>", {4, 5}},
        {"<< /Kids [<]> 4 0 R] >>", {4}},
        {"<< /Kids [3 0 R (7 0 R 8 0 R] >>", {3}}, // a string that never ends holds the rest
        {"<< /Kids [3 0 R <7 0 R] >>", {3}},
        {"<< /Kids [3 0 R % 6 0 R\n 4 0 R] >>", {3, 4}},
    };
    for (auto &c : cases) {
        EXPECT_EQ(kids_of(c.text), c.want) << c.text;
        EXPECT_EQ(refs_of(c.text), c.want) << c.text;
    }
    // Nested dictionaries keep the reference arrays' rule: their digits
    // count and their first "]" ends the list.
    EXPECT_EQ(refs_of("<< /Kids [<< /Rect [0 0 10 10] >> 5 0 R] >>"), v{10});
}
