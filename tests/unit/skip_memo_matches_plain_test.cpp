// Repeated value skips: the memo gives skip_pdf_value's result at every
// offset, and entry removal and the /Names pair walks built on it give the
// results of their straightforward forms, in linear time on texts where
// every offset starts a value that never closes.
#include <gtest/gtest.h>

#include "fixture.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/base_testing.h"
#include "lex/lex.h"
#include "scan/scan.h"

using namespace quarlen;

namespace {

using fx::exact;

// Entry removal tried occurrence by occurrence, each value skipped afresh.
int strip_plain(std::string &t, const std::string &key)
{
    int64_t len = (int64_t)strlen(t.c_str()); // up to the first NUL, as for a C string
    int64_t k = (int64_t)key.size();
    for (int64_t i = 0; i + k + 1 <= len; i++) {
        if (t[i] != '/' || t.compare(i + 1, k, key) != 0)
            continue;
        int64_t j = i + 1 + k;
        if (j >= len || is_name_char((unsigned char)t[j]))
            continue;
        j = skip_ws({t.c_str(), len}, j); // white space and comments
        if (j >= len)
            continue;
        int64_t e = skip_pdf_value({t.c_str(), len}, j);
        if (e < 0)
            continue;
        int64_t cut = (i > 0 && (t[i - 1] == ' ' || t[i - 1] == '\t')) ? i - 1 : i;
        // Bytes that would join into one token keep a SPACE between them.
        auto regular = [](unsigned char c) {
            return c != 0 && !strchr(" \t\n\r\f", c) && !strchr("()<>[]{}/%", c);
        };
        bool join = cut > 0 && e < len && regular((unsigned char)t[cut - 1]) && regular((unsigned char)t[e]);
        t = t.substr(0, cut) + (join ? " " : "") + t.substr(e, len - e);
        return 1;
    }
    return 0;
}

// The /Names pair walk with a fresh skip at every offset.
int64_t name_pairs_plain(const char *text, int64_t len, int64_t names_off, int64_t max_num,
                         unsigned char *marks)
{
    int64_t s = skip_ws({text, len}, names_off + 6);
    if (s >= len || text[s] != '[')
        return 0;
    int64_t count = 0;
    int64_t i = s + 1;
    for (;;) {
        if (i >= len || text[i] == ']')
            return count;
        int64_t e1 = skip_pdf_value({text, len}, i);
        if (e1 <= i) {
            i++;
            continue;
        }
        i = skip_ws({text, len}, e1);
        if (i >= len || text[i] == ']')
            return count;
        if (is_digit((unsigned char)text[i])) {
            int64_t c = i;
            int64_t v = parse_int_at({text, len}, &c);
            if (v > 0 && v <= max_num && marks)
                marks[v] = 1;
        }
        int64_t e2 = skip_pdf_value({text, len}, i);
        if (e2 <= i)
            e2 = i + 1;
        i = skip_ws({text, len}, e2);
        count++;
    }
}

// Random text over a small alphabet full of the bytes that open, close and
// escape values, with some white space, digits and R for references.
const char alphabet[] = "/()[]<>\\A  ";
const char alphabet_wide[] = "/()[]<>\\A  ((<<[[>>]])\\\t\n\r\f01 R.+-%%";

std::string random_text(std::mt19937 &rng, size_t n, bool wide)
{
    const char *a = wide ? alphabet_wide : alphabet;
    size_t k = strlen(a);
    std::string s(n, ' ');
    for (size_t i = 0; i < n; i++)
        s[i] = a[rng() % k];
    if (wide && n && rng() % 4 == 0)
        s[rng() % n] = '\0'; // value white space that a C string cannot hold
    return s;
}

// Random text made of occurrences of the key, each followed by an opener,
// with rarer escapes and closers, so most values never close and the
// tables get made.
std::string hostile_text(std::mt19937 &rng, size_t n, const std::string &key)
{
    static const char *openers[] = {"[", "(", "<<", "<", "[(", "<<(", "(\\", "[<<", "%", "<<%"};
    static const char *others[] = {"\\", " ", "A", ")", "]", ">>", ">", "\\)", "\n"};
    std::string s;
    while (s.size() < n) {
        unsigned r = rng() % 32;
        if (r < 12)
            s += "/" + key + (r % 2 ? " " : "") + openers[rng() % 10];
        else if (r < 26)
            s += openers[rng() % 10];
        else
            s += others[rng() % 9];
    }
    return s;
}

// Checks the memo against skip_pdf_value at every offset (and a few out of
// range), in order and then in random order, with the given budget.
void check_memo(const std::string &s, int64_t budget, bool wide_entries, std::mt19937 &rng)
{
    exact t(s);
    int64_t n = t.n;
    skip_memo m;
    skip_memo_init(&m, {t.p, n});
    if (budget >= 0)
        m.budget = budget;
    if (wide_entries)
        m.wide = 1;
    for (int64_t pos = -2; pos <= n + 1; pos++)
        ASSERT_EQ(skip_pdf_value_memo(&m, pos), skip_pdf_value({t.p, n}, pos))
            << "in order, pos " << pos << " of [" << s << "]";
    for (int64_t r = 0; r < n + 2; r++) {
        int64_t pos = (int64_t)(rng() % (uint64_t)(n + 2)) - 1;
        ASSERT_EQ(skip_pdf_value_memo(&m, pos), skip_pdf_value({t.p, n}, pos))
            << "shuffled, pos " << pos << " of [" << s << "]";
    }
    skip_memo_free(&m);
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string repeat(const std::string &unit, size_t bytes)
{
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() < bytes)
        s += unit;
    return s;
}

// The hostile shapes: texts of a few megabytes where every occurrence starts
// a value that never closes. The straightforward forms need minutes here.
const size_t big = 4u << 20;
const double time_bound = 10.0; // seconds, sanitizer builds included

} // namespace

TEST(SkipMemo, MatchesThePlainSkipAtEveryOffset)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; round++) {
        size_t n = rng() % 90;
        std::string s = random_text(rng, n, round % 2 == 1);
        check_memo(s, 0, false, rng);  // tables from the first walk
        check_memo(s, -1, false, rng); // the budget of ordinary use: plain walks
        check_memo(s, (int64_t)(rng() % 200), round % 3 == 0, rng); // switch midway
    }
}

TEST(SkipMemo, MatchesThePlainSkipOnLongerTexts)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 60; round++) {
        size_t n = 500 + rng() % 1500;
        std::string s = round % 2 ? hostile_text(rng, n, "A") : random_text(rng, n, round % 4 == 0);
        check_memo(s, 0, round % 3 == 1, rng);
        check_memo(s, (int64_t)(rng() % 5000), false, rng);
    }
}

TEST(SkipMemo, ShapesThatStressTheTables)
{
    std::mt19937 rng(5);
    const char *shapes[] = {
        "((((((((((",        "))))))))))",       "(\\)(\\)(\\)(\\))",     "\\\\\\\\\\(\\\\\\)",
        "<<<<<>>>>>>",        "<<<>>><<>><<<",     "<< (>>) >> << ( >>",  "[[[[]]]]]]",
        "[ (]) [ (] ) ]",     "[<<[<<]>>]",        "<< [ >> ] >>",        "( [ << ) ] >>",
        "<< (\\) ) >>",       "[ (\\\\) ]",        "<<>",                 "<",
        "(",                  "[",                 "<<",                  "<< >",
        "12 0 R",             "1 2 Rx",            "-.5",                 "/A/B",
        "< ab >  <",          "   ",               "(\\",                 "[(\\)]",
    };
    for (const char *sh : shapes) {
        std::string s(sh);
        check_memo(s, 0, false, rng);
        check_memo(s, 0, true, rng);
        for (int k = 0; k < 20; k++) {
            std::string t;
            while (t.size() < 300)
                t += k % 2 ? shapes[rng() % (sizeof shapes / sizeof shapes[0])] : sh;
            check_memo(t, 0, k % 4 == 1, rng);
        }
    }
}

TEST(SkipMemo, WithoutMemoryTheSameResults)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 200; round++) {
        std::string s = hostile_text(rng, 50 + rng() % 400, "A");
        exact t(s);
        for (long fail = 1; fail <= 3; fail++) {
            skip_memo m;
            skip_memo_init(&m, {t.p, t.n});
            m.budget = 0;
            mem_fail_at(fail);
            for (int64_t pos = 0; pos < t.n; pos++)
                ASSERT_EQ(skip_pdf_value_memo(&m, pos), skip_pdf_value({t.p, t.n}, pos))
                    << "allocation " << fail << " failing, pos " << pos << " of [" << s << "]";
            mem_fail_at(0);
            skip_memo_free(&m);
        }
    }
}

TEST(SkipMemo, OrdinaryTextsAllocateNothing)
{
    std::string s = "<< /Type /Annot /A << /S /URI /URI (http://x) >> /Rect [0 0 1 1] >>";
    exact t(s);
    skip_memo m;
    skip_memo_init(&m, {t.p, t.n});
    mem_fail_at(1);
    for (int k = 0; k < 4; k++)
        for (int64_t pos = 0; pos < t.n; pos++)
            skip_pdf_value_memo(&m, pos);
    EXPECT_EQ(mem_fail_reached(), 0);
    mem_fail_at(0);
    skip_memo_free(&m);
}

TEST(StripLinear, MatchesThePlainRemovalOnRandomTexts)
{
    std::mt19937 rng(424242);
    const char *keys[] = {"A", "AA", "Length"};
    int with_tables = 0;
    for (int round = 0; round < 4000; round++) {
        std::string key = keys[rng() % 3];
        std::string s;
        if (round % 3 == 0) {
            s = hostile_text(rng, 20 + rng() % (round % 2 ? 2500 : 200), key);
        } else {
            s = random_text(rng, rng() % 120, false);
            // Plant a few occurrences of the key.
            for (int k = (int)(rng() % 5); k > 0 && !s.empty(); k--)
                s.insert(rng() % s.size(), "/" + key + (rng() % 2 ? " " : ""));
        }
        std::string want = s;
        int r_want = strip_plain(want, key);
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back('\0');
        int r = strip_dict_entry(buf.data(), fx::key_of(key.c_str()));
        ASSERT_EQ(r, r_want) << "[" << s << "] key " << key;
        ASSERT_STREQ(buf.data(), want.c_str()) << "[" << s << "] key " << key;
        if (round % 3 == 0) {
            // Once more with the first table allocation failing: the call
            // tells whether the tables were wanted, and falls back.
            std::vector<char> again(s.begin(), s.end());
            again.push_back('\0');
            mem_fail_at(1);
            r = strip_dict_entry(again.data(), fx::key_of(key.c_str()));
            with_tables += mem_fail_reached();
            mem_fail_at(0);
            ASSERT_EQ(r, r_want) << "[" << s << "] key " << key;
            ASSERT_STREQ(again.data(), want.c_str()) << "[" << s << "] key " << key;
        }
    }
    EXPECT_GT(with_tables, 50);
}

TEST(StripLinear, WithoutMemoryTheSameRemoval)
{
    std::mt19937 rng(31);
    int tables_tried = 0;
    for (int round = 0; round < 40; round++) {
        std::string s = hostile_text(rng, 3000 + rng() % 3000, "A");
        std::string want = s;
        int r_want = strip_plain(want, "A");
        for (long fail = 1; fail <= 2; fail++) {
            std::vector<char> buf(s.begin(), s.end());
            buf.push_back('\0');
            mem_fail_at(fail);
            int r = strip_dict_entry(buf.data(), "A");
            tables_tried += mem_fail_reached();
            mem_fail_at(0);
            ASSERT_EQ(r, r_want) << s;
            ASSERT_STREQ(buf.data(), want.c_str()) << s;
        }
    }
    EXPECT_GT(tables_tried, 0); // the hostile texts did reach the tables
}

TEST(NamePairsLinear, MatchesThePlainWalkOnRandomTexts)
{
    std::mt19937 rng(8675309);
    const int64_t max_num = 12;
    int with_tables = 0;
    for (int round = 0; round < 4000; round++) {
        std::string s = "/Names" + std::string(rng() % 2 ? " " : "") + "[";
        if (round % 3 == 0)
            s += hostile_text(rng, rng() % (round % 2 ? 2500 : 200), "A");
        else
            s += random_text(rng, rng() % 150, true);
        if (rng() % 4 == 0)
            s.insert(0, "<< /X 1 ");
        int64_t off = (int64_t)s.find("/Names");
        exact t(s);
        unsigned char want_marks[max_num + 1] = {0};
        unsigned char marks[max_num + 1] = {0};
        int64_t want = name_pairs_plain(t.p, t.n, off, max_num, want_marks);
        int64_t got = count_name_pairs(t, off, max_num, round % 5 ? marks : nullptr);
        ASSERT_EQ(got, want) << "[" << s << "]";
        if (round % 5) {
            ASSERT_EQ(memcmp(marks, want_marks, sizeof marks), 0) << "[" << s << "]";
        }
        if (round % 3 == 0) {
            mem_fail_at(1);
            got = count_name_pairs(t, off, max_num, nullptr);
            with_tables += mem_fail_reached();
            mem_fail_at(0);
            ASSERT_EQ(got, want) << "[" << s << "]";
        }
    }
    EXPECT_GT(with_tables, 50);
}

TEST(NamePairsLinear, WithoutMemoryTheSameCount)
{
    std::mt19937 rng(12);
    int tables_tried = 0;
    for (int round = 0; round < 40; round++) {
        std::string s = "/Names [" + hostile_text(rng, 3000 + rng() % 3000, "A");
        exact t(s);
        int64_t want = name_pairs_plain(t.p, t.n, 0, 10, nullptr);
        for (long fail = 1; fail <= 2; fail++) {
            mem_fail_at(fail);
            int64_t got = count_name_pairs(t, 0, 10, nullptr);
            tables_tried += mem_fail_reached();
            mem_fail_at(0);
            ASSERT_EQ(got, want) << s;
        }
    }
    EXPECT_GT(tables_tried, 0);
}

// Moderate sizes of the hostile shapes, where the plain forms still run in
// well under a second: the results must agree exactly.
TEST(HostileShapes, AgreeWithThePlainFormsAtModerateSize)
{
    const char *strip_units[] = {"/A [", "/A <<", "/A (", "/A (\\", "/A [(", "/A <", "/A <<("};
    for (const char *u : strip_units)
        for (const char *tail : {">>", "]>>", ")>>", ")]>>"}) {
            std::string s = "<<" + repeat(u, 10000) + tail;
            std::string want = s;
            int r_want = strip_plain(want, "A");
            std::vector<char> buf(s.begin(), s.end());
            buf.push_back('\0');
            ASSERT_EQ(strip_dict_entry(buf.data(), "A"), r_want) << u << tail;
            ASSERT_STREQ(buf.data(), want.c_str()) << u << tail;
        }
    const char *names_units[] = {"(", "[", "<<", "< ", " ", "(\\", "[(", "\\(", "<<("};
    for (const char *u : names_units)
        for (const char *tail : {"", ")", "]", ">>", ") 1 0 R"}) {
            std::string s = "/Names [" + repeat(u, 10000) + tail;
            exact t(s);
            ASSERT_EQ(count_name_pairs(t, 0, 5, nullptr),
                      name_pairs_plain(t.p, t.n, 0, 5, nullptr))
                << u << tail;
        }
}

TEST(HostileShapes, RemovalStaysLinear)
{
    struct shape {
        const char *unit;
        const char *tail;
    };
    // Every occurrence's value stays open, except at most the last one.
    const shape shapes[] = {
        {"/A [", ">>"}, {"/A <<", ""}, {"/A (", ">>"}, {"/A (\\", ">>"}, {"/A [(", ">>"},
        {"/A <<(", ">>"}, {"/A [", "]>>"}, {"/A (", ")>>"},
    };
    for (const shape &sh : shapes) {
        std::string body = repeat(sh.unit, big);
        std::string s = "<<" + body + sh.tail;
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back('\0');
        auto t0 = std::chrono::steady_clock::now();
        int r = strip_dict_entry(buf.data(), "A");
        double secs = seconds_since(t0);
        EXPECT_LT(secs, time_bound) << sh.unit << sh.tail;
        std::string unit(sh.unit), tail(sh.tail);
        std::string want = s;
        if (tail == "]>>" || tail == ")>>") {
            // Only the last value closes; it goes with the space before it.
            size_t last = s.rfind("/A ");
            want = s.substr(0, last - 1 + (s[last - 1] == ' ' ? 0 : 1)) + ">>";
        }
        EXPECT_EQ(r, want == s ? 0 : 1) << sh.unit << sh.tail;
        EXPECT_EQ(std::string(buf.data()), want) << sh.unit << sh.tail;
    }
}

TEST(HostileShapes, NamePairWalksStayLinear)
{
    struct shape {
        const char *unit;
        const char *tail;
        int64_t pairs;
    };
    const shape shapes[] = {
        {"(", "", 0},   {"[", "", 0},  {"<<", "", 0},  {"< ", "", 0},
        {" ", "", 0},   {"(\\", "", 0}, {"[(", "", 0}, {"<<(", "", 0},
        {"\\(", "", 0}, {"(", ") 7 0 R", 1}, {"[", "] 7 0 R", 1},
    };
    for (const shape &sh : shapes) {
        std::string s = "/Names [" + repeat(sh.unit, big) + sh.tail;
        exact t(s);
        unsigned char marks[9] = {0};
        auto t0 = std::chrono::steady_clock::now();
        int64_t got = count_name_pairs(t, 0, 8, marks);
        double secs = seconds_since(t0);
        EXPECT_LT(secs, time_bound) << sh.unit << sh.tail;
        EXPECT_EQ(got, sh.pairs) << sh.unit << sh.tail;
        EXPECT_EQ(marks[7], sh.pairs ? 1 : 0) << sh.unit << sh.tail;
    }
}
