// Keyword and name searches: the boundary rules, the nesting rules of the
// /Type and dictionary-close searches, reads confined to the range, and the
// memchr-driven searches checked against plain byte-by-byte searches.
#include <gtest/gtest.h>

#include "fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "lex/lex.h"

using namespace quarlen;

namespace {

using fx::exact;

std::string B(const char *s, size_t n) { return std::string(s, n); } // bytes with NULs

int64_t kw(const std::string &t, int64_t start, const char *k)
{
    exact e(t);
    return find_kw({e.p, e.n}, start, fx::key_of(k));
}

int64_t name(const std::string &t, int64_t start, int64_t limit, const char *k)
{
    exact e(t);
    return find_name(span_first({e.p, e.n}, limit), start, fx::key_of(k));
}

int64_t top(const std::string &t, int64_t start = 0, int64_t end = INT64_MAX)
{
    exact e(t);
    return find_name_top(span_first({e.p, e.n}, end < e.n ? end : e.n), start);
}

int64_t close_of(const std::string &t, int64_t start = 0)
{
    exact e(t);
    return find_dict_close({e.p, e.n}, start);
}

int64_t stream_kw(const std::string &t)
{
    exact e(t);
    return dict_stream_kw({e.p, e.n}, 0);
}

} // namespace

TEST(SkipWs, StopsAtFirstNonPdfWhiteSpace)
{
    struct {
        std::string text;
        int64_t pos, want;
    } cases[] = {
        {B("\0\t\n\f\r x", 7), 0, 6},
        {"\v ", 0, 0}, // VT is no PDF white space
        {"  a", 1, 2},
        {"   ", 0, 3},
        {"", 0, 0},
        {"ab", 5, 5}, // at or past len: pos itself
        {"ab", 2, 2},
        {" a", -3, 1}, // before the range: taken from 0
    };
    for (auto &c : cases) {
        exact e(c.text);
        EXPECT_EQ(skip_ws({e.p, e.n}, c.pos), c.want) << c.text << " @" << c.pos;
    }
}

TEST(KwAt, KeywordBoundary)
{
    struct {
        std::string text;
        int64_t pos, len; // len -1: the whole text
        int want;
    } cases[] = {
        {"obj", 0, -1, 1},        // no byte before, keyword ends the range
        {"12 0 obj<<", 5, -1, 1}, // "<" is a boundary
        {"endobj", 3, -1, 0},     // letter before
        {"objx", 0, -1, 0},       // letter after
        {"1obj", 1, -1, 0},       // digit before
        {"obj1", 0, -1, 0},       // digit after
        {"obj#", 0, -1, 1},
        {"objx", 0, 3, 1},        // the byte beyond len is not examined
        {"ob", 0, -1, 0},         // does not fit
        {"obj", 1, -1, 0},
        {"obj", -1, -1, 0},       // negative pos
        {"xobj", 1, 3, 0},        // does not fit before len
        {"Obj", 0, -1, 0},        // case counts
    };
    for (auto &c : cases) {
        std::string t = c.len < 0 ? c.text : c.text.substr(0, (size_t)c.len);
        exact e(t);
        EXPECT_EQ(kw_at({e.p, e.n}, c.pos, "obj"), c.want) << c.text << " @" << c.pos;
    }
}

TEST(FindKw, FirstBoundedOccurrence)
{
    struct {
        std::string text;
        int64_t start, want;
    } cases[] = {
        {"7 0 obj", 0, 4},
        {"endobj", 0, -1},
        {"endobj obj", 0, 7},
        {"endobj obj", 3, 7},  // the byte before offset 3 is examined
        {"x obj", 0, 2},       // at the very end
        {"xobj obj", 0, 5},
        {"objobj obj", 0, 7},
        {"obj", -5, 0},        // a negative start counts as 0
        {"obj", 1, -1},
        {"obj", 3, -1},
        {"obj", 99, -1},
        {"ob", 0, -1},
        {"", 0, -1},
        {"12 0 obj<<", 0, 5},
        {"oobj obj", 1, 5},    // byte 0 before the candidate at 1 blocks it
        {B("\0obj\0", 5), 0, 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(kw(c.text, c.start, "obj"), c.want) << c.text << " from " << c.start;
    EXPECT_EQ(kw("startxref 12", 0, "startxref"), 0);
    EXPECT_EQ(kw("xstartxref startxref", 0, "startxref"), 11);
    EXPECT_EQ(kw("abc", 0, ""), -1); // an empty keyword names nothing
}

TEST(FindName, NameBoundary)
{
    const int64_t all = INT64_MAX;
    struct {
        std::string text;
        const char *key;
        int64_t start, limit, want;
    } cases[] = {
        {"/JSON /JS", "JS", 0, all, 6},
        {"/JS_x /JS-y", "JS", 0, all, -1},
        {"/JS+", "JS", 0, all, -1},
        {"/JS ", "JS", 0, all, 0},
        {"/JS>", "JS", 0, all, 0},
        {"/JS(", "JS", 0, all, 0},
        {"/JS/", "JS", 0, all, 0},
        {"/JS[", "JS", 0, all, 0},
        {"/JS#", "JS", 0, all, 0},
        {"/JS.", "JS", 0, all, 0},
        {"/JS", "JS", 0, all, 0},        // ends at the range end
        {"//Root", "Root", 0, all, 1},
        {"a/JS", "JS", 0, all, 1},       // the byte before the slash is never examined
        {"(/JS)", "JS", 0, all, 1},      // strings are not recognised
        {"/S /JavaScript", "JavaScript", 0, all, 3},
        {"/Type1", "Type", 0, 5, 0},     // ends at the limit: byte 5 not examined
        {"/Type1", "Type", 0, 6, -1},
        {"/Type1", "Type", 0, 4, -1},    // does not fit before the limit
        {"x /A /A", "A", 2, all, 2},     // start at a slash
        {"x /A /A", "A", 3, all, 5},     // start one past it
        {"/A", "A", 1, all, -1},
        {"/A", "A", -4, all, 0},         // a negative start counts as 0
        {"/A", "A", 0, -1, -1},
        {"/Ab", "a", 0, all, -1},        // case counts
        {"/a", "", 0, all, -1},          // empty key: a slash before a non-name byte
        {"/ ", "", 0, all, 0},
        {"/ab /", "", 0, all, 4},
        {"", "A", 0, all, -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(name(c.text, c.start, c.limit, c.key), c.want)
            << c.text << " key " << c.key << " from " << c.start << " limit " << c.limit;
}

TEST(FindNameTop, DepthStringsCommentsAndHexStrings)
{
    struct {
        std::string text;
        int64_t want;
    } cases[] = {
        {"<< /A << /Type /X >> /Type /Page >>", 21},
        {"<< /S (/Type) >>", -1},
        {"<< % /Type\n/Type /Page >>", 11},
        {"<< % /Type\r/Type /Page >>", 11},
        {"<< % /Type", -1},              // comment runs to the end
        {"<< /Types /Page >>", -1},
        {"<< /Type_1 /X >>", -1},
        {"<< /Type#20 >>", -1},          // the name "Type " is no /Type
        {"<< /Ty#70e /Page >>", 3},      // but an escaped /Type is
        {"<< /Type.x /Page >>", -1},     // nor is a longer name
        {"<< /Type", 3},                 // the name ends the range
        {"/Type << >>", 0},              // before the first "<<": depth 0 counts
        {"<< << /Type >> >>", -1},       // depth 2
        {"<< << >> /Type >>", 9},        // back at depth 1
        {"<< >> >> >> /Type", 12},       // depth never drops below 0
        {">> >> << << /Type", -1},       // so two "<<" after it make depth 2
        {"<< /K [/Type] >>", 7},         // arrays are not tracked
        {"<< </Type> /Type >>", 11},     // a hex string hides its bytes
        {"<< <2F /Type", -1},            // unterminated hex string
        {"<< (a\\) /Type) /Type >>", 15},// an escaped ")" does not close
        {"<< (a (/Type)) /Type >>", 15}, // nesting
        {"<< (abc\\", -1},               // escape without its byte
        {"<< (abc", -1},                 // unterminated string
        {"<< (", -1},
        {"<< /A <", -1},                 // "<" as the last byte
        {"<< /A > /Type", 8},            // a single ">" is an ordinary byte
        {"<< /A 1 >", -1},
        {"", -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(top(c.text), c.want) << c.text;

    // The search runs from start to min(end, len).
    std::string t = "<< /Type /A >> << /Type /B >>";
    // Starting inside "<<": the second "<" opens a hex string up to the first
    // ">", which hides the first /Type.
    EXPECT_EQ(top(t, 1), 18);
    EXPECT_EQ(top(t, 14), 18);
    EXPECT_EQ(top(t, 3, 7), -1);  // /Typ fits, /Type does not
    EXPECT_EQ(top(t, 3, 8), 3);   // ends at end: boundary
    EXPECT_EQ(top(t, 30), -1);
    EXPECT_EQ(top(t, -2), 3);
}

TEST(FindDictClose, BalancedCloseOutsideStrings)
{
    struct {
        std::string text;
        int64_t start, want;
    } cases[] = {
        {"<< /A (>>) /B <</D 1>> >>", 0, 23},
        {"<< /A (abc", 0, -1},        // unterminated string
        {"<< /A (abc) >", 0, -1},     // ">" as the last byte
        {"<< /A <", 0, -1},           // "<" as the last byte
        {"<< /A 1 >>", 0, 8},
        {"<< << >> >>", 0, 9},
        {"x << /A 1 >>", 0, 10},      // opened after start
        {">> << << >> >>", 0, 9},     // below zero first, back to zero later
        {"<< % ( \n >>", 0, 9},       // a comment opens no string
        {"<< %>> \n >>", 0, 9},       // nor closes the dictionary
        {"<< %>> \r>>", 0, 8},        // CR ends it too
        {"<< % >>", 0, -1},           // it runs to the end
        {"<< (%) >>", 0, 7},          // "%" in a string is no comment
        {"<< /A <</B 1 %>>\n>> >>", 0, 20},
        {"<< <ab>> >>", 0, 9},        // a hex string ends at its ">", no half of ">>"
        {"<</A<>>>", 0, 6},           // "<>" is an empty hex string, then ">>"
        {"<</A<>>", 0, -1},           // ... so here one ">" is short
        {"<< <(> >>", 0, 7},          // a "(" in a hex string opens nothing
        {"<< <<>> <", 0, -1},         // a lone "<" at the end never ends
        {"<< (\\)) >>", 0, 8},        // escaped ")"
        {"<< (a(b)c) >>", 0, 11},
        {"<< (a)", 0, -1},            // the string ends on the last byte
        {"<< (\\", 0, -1},            // escape at the end
        {"<< (", 0, -1},
        {"<< >>", 5, -1},             // start at the end
        {"<< >>", 9, -1},
        {"<<>>", -1, 2},              // negative start counts as 0
        {"", 0, -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(close_of(c.text, c.start), c.want) << c.text;
}

TEST(DictStreamKw, StreamAfterClose)
{
    struct {
        std::string text;
        int64_t want;
    } cases[] = {
        {"<< /L 1 >>\r\nstream\r\n", 12},
        {"<< >>\r\nstream", 7},               // ends the range
        {B("<< >>\f\0\0stream\n", 15), 8},    // FF and NUL are white space
        {"<< >>streamX", -1},
        {"<< >>stream1", -1},
        {"<< >>stream ", 5},
        {"<< >>\vstream", -1},                // VT is not
        {"<< >> endstream", -1},
        {"<< (>>) >> stream", 11},
        {"<< /A 1 stream", -1},               // no close
        {"<< >>", -1},
        {"<< >> strea", -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(stream_kw(c.text), c.want) << c.text;
}

// Offsets far outside the range, and negative lengths: nothing is read and
// no offset arithmetic overflows (UBSan watches).
TEST(SearchBounds, ExtremeArguments)
{
    exact e("<< /Type /JS obj >> stream");
    const int64_t huge[] = {INT64_MIN, INT64_MIN + 1, -1, INT64_MAX - 1, INT64_MAX};
    for (int64_t x : huge) {
        EXPECT_EQ(kw_at({e.p, e.n}, x, "obj"), 0);
        EXPECT_EQ(kw_at({e.p, x < 0 ? x : -1}, 0, "obj"), 0);
        EXPECT_EQ(find_kw({e.p, x < 0 ? x : -1}, 0, "obj"), -1);
        EXPECT_EQ(find_name(span_first({e.p, e.n}, x), 0, "JS"), x < 0 ? -1 : 9);
        EXPECT_EQ(find_name(span_first({e.p, x < 0 ? x : -1}, e.n), 0, "JS"), -1);
        EXPECT_EQ(find_name_top(span_first({e.p, e.n}, x), 0), x < 0 ? -1 : 3);
        EXPECT_EQ(find_name_top(span_first({e.p, x < 0 ? x : -1}, e.n), 0), -1);
        EXPECT_EQ(find_dict_close({e.p, x < 0 ? x : -1}, 0), -1);
        EXPECT_EQ(skip_ws({e.p, x < 0 ? x : -1}, x), x < 0 ? 0 : x);
        if (x > 0) {
            EXPECT_EQ(find_kw({e.p, e.n}, x, "obj"), -1);
            EXPECT_EQ(find_name({e.p, e.n}, x, "JS"), -1);
            EXPECT_EQ(find_name_top({e.p, e.n}, x), -1);
            EXPECT_EQ(find_dict_close({e.p, e.n}, x), -1);
            EXPECT_EQ(dict_stream_kw({e.p, e.n}, x), -1);
        } else {
            EXPECT_EQ(find_kw({e.p, e.n}, x, "obj"), 13);
            EXPECT_EQ(find_name({e.p, e.n}, x, "JS"), 9);
            EXPECT_EQ(find_dict_close({e.p, e.n}, x), 17);
        }
    }
}

// Every search over every prefix of texts full of unterminated constructs,
// in blocks of exactly the prefix length, at every start.
TEST(SearchBounds, NoReadOutsideTheRange)
{
    const std::string corpus[] = {
        "<< /Type /Page /A (x\\)y(z)) /B <4142> % c\n/JS 1 0 R >>\r\nstream\nendobj",
        "7 0 obj << /Kids [1 0 R] /Type/Pages >> endobj startxref 12 %%EOF",
        "<< << >> >> (((( \\\\ \\",
        "/Type/Type1/JS/JSON//Root<</Type(/Type)>>",
        B("<<\0/A\0(\0\\\0)>>\0stream\0", 22),
    };
    for (const std::string &full : corpus) {
        for (size_t n = 0; n <= full.size(); n++) {
            exact e(full.substr(0, n));
            for (int64_t s = -1; s <= e.n + 1; s++) {
                skip_ws({e.p, e.n}, s);
                kw_at({e.p, e.n}, s, "obj");
                kw_at({e.p, e.n}, s, "stream");
                find_kw({e.p, e.n}, s, "obj");
                find_kw({e.p, e.n}, s, "endobj");
                find_name({e.p, e.n}, s, "Type");
                find_name(span_first({e.p, e.n}, e.n + 5), s, "JS");
                find_name(span_first({e.p, e.n}, s + 3), s, "A");
                find_name_top({e.p, e.n}, s);
                find_name_top(span_first({e.p, e.n}, e.n + 10), s);
                find_dict_close({e.p, e.n}, s);
                if (s >= 0)
                    dict_stream_kw({e.p, e.n}, s);
            }
        }
    }
}

// ---- the memchr searches against plain byte-by-byte ones --------------

namespace {

int64_t ref_find_kw(const std::string &t, int64_t start, const std::string &k)
{
    int64_t len = (int64_t)t.size(), n = (int64_t)k.size();
    for (int64_t i = start < 0 ? 0 : start; i + n <= len; i++) {
        if (t.compare((size_t)i, (size_t)n, k) != 0)
            continue;
        if (i > 0 && isalnum((unsigned char)t[i - 1]))
            continue;
        if (i + n < len && isalnum((unsigned char)t[i + n]))
            continue;
        return i;
    }
    return -1;
}

int64_t ref_find_name(const std::string &t, int64_t start, int64_t limit, const std::string &k)
{
    int64_t e = std::min((int64_t)t.size(), limit), n = (int64_t)k.size();
    for (int64_t a = start < 0 ? 0 : start; a + 1 + n <= e; a++) {
        if (t[a] != '/' || t.compare((size_t)a + 1, (size_t)n, k) != 0)
            continue;
        if (a + 1 + n == e)
            return a;
        unsigned char c = (unsigned char)t[a + 1 + n];
        if (!(isalnum(c) || c == '+' || c == '-' || c == '_'))
            return a;
    }
    return -1;
}

// Random texts over the bytes that matter to the searches.
std::string random_text(std::mt19937 &rng, size_t max_len, const std::string &alphabet)
{
    std::uniform_int_distribution<size_t> len_d(0, max_len), pick(0, alphabet.size() - 1);
    std::string s(len_d(rng), ' ');
    for (char &c : s)
        c = alphabet[pick(rng)];
    return s;
}

} // namespace

TEST(SearchReference, FindKwMatchesPlainSearch)
{
    std::mt19937 rng(12345);
    const std::string alphabet = B("objendx1 <>\0\n", 13);
    for (int round = 0; round < 20000; round++) {
        std::string t = random_text(rng, 24, alphabet);
        for (const char *k : {"obj", "endobj", "o", "bb"}) {
            for (int64_t s = -1; s <= (int64_t)t.size() + 1; s++)
                ASSERT_EQ(kw(t, s, k), ref_find_kw(t, s, k)) << t << " " << k << " " << s;
        }
    }
}

TEST(SearchReference, FindNameMatchesPlainSearch)
{
    std::mt19937 rng(777);
    const std::string alphabet = B("/JSa_+-# (\0", 11);
    for (int round = 0; round < 20000; round++) {
        std::string t = random_text(rng, 20, alphabet);
        int64_t n = (int64_t)t.size();
        for (const char *k : {"JS", "J", "", "JSa"}) {
            for (int64_t s = -1; s <= n + 1; s++)
                for (int64_t lim : {n + 3, n, n - 1, n / 2, s + 3})
                    ASSERT_EQ(name(t, s, lim, k), ref_find_name(t, s, lim, k))
                        << t << " " << k << " " << s << " " << lim;
        }
    }
}

namespace {

// The /Type search at depth 0 or 1, written out one byte at a time.
int64_t ref_find_name_top(const std::string &t, int64_t start, int64_t end)
{
    end = std::min(end, (int64_t)t.size());
    if (start >= end)
        return -1;
    int64_t depth = 0, p = start;
    while (p < end) {
        char c = t[p];
        if (c == '%') {
            while (p < end && t[p] != '\r' && t[p] != '\n')
                p++;
            if (p >= end)
                return -1;
        } else if (c == '(') {
            if (p + 1 >= end)
                return -1;
            int nest = 1;
            p++;
            while (nest > 0) {
                if (p >= end)
                    return -1;
                if (t[p] == '\\') {
                    if (p + 1 >= end)
                        return -1;
                    p += 2;
                    continue;
                }
                if (t[p] == '(')
                    nest++;
                if (t[p] == ')')
                    nest--;
                p++;
            }
        } else if (c == '<') {
            if (p + 1 >= end)
                return -1;
            if (t[p + 1] == '<') {
                depth++;
                p += 2;
            } else {
                p++;
                while (p < end && t[p] != '>')
                    p++;
                if (p >= end)
                    return -1;
                p++;
            }
        } else if (c == '>') {
            if (p + 1 < end && t[p + 1] == '>') {
                depth = depth > 0 ? depth - 1 : 0;
                p += 2;
            } else {
                p++;
            }
        } else if (c == '/') {
            if (depth <= 1 && p + 5 <= end && t.compare((size_t)p + 1, 4, "Type") == 0) {
                unsigned char b = p + 5 < end ? (unsigned char)t[p + 5] : 0;
                if (p + 5 == end || !(isalnum(b) || b == '+' || b == '-' || b == '_'))
                    return p;
            }
            p++;
        } else {
            p++;
        }
    }
    return -1;
}

} // namespace

TEST(SearchReference, FindNameTopMatchesPlainSearch)
{
    std::mt19937 rng(4242);
    const std::string alphabet = "/Type<>()\\% \n1";
    for (int round = 0; round < 20000; round++) {
        std::string t = random_text(rng, 30, alphabet);
        int64_t n = (int64_t)t.size();
        for (int64_t s = 0; s <= n; s++)
            for (int64_t end : {n, n - 1, n + 4})
                ASSERT_EQ(top(t, s, end), ref_find_name_top(t, s, end)) << t << " " << s;
    }
}

// Arbitrary bytes: nothing crashes, every result lies in the range.
TEST(SearchReference, ArbitraryBytesGiveResultsInRange)
{
    std::mt19937 rng(99);
    std::string all;
    for (int c = 0; c < 256; c++)
        all += (char)c;
    for (int round = 0; round < 5000; round++) {
        std::string t = random_text(rng, 64, all + "<<>>()//obj");
        exact e(t);
        int64_t s = (int64_t)(rng() % (t.size() + 1));
        int64_t r = find_kw({e.p, e.n}, s, "obj");
        EXPECT_TRUE(r == -1 || (r >= s && r + 3 <= e.n));
        r = find_name({e.p, e.n}, s, "JS");
        EXPECT_TRUE(r == -1 || (r >= s && r + 3 <= e.n));
        r = find_name_top({e.p, e.n}, s);
        EXPECT_TRUE(r == -1 || (r >= s && r + 5 <= e.n));
        r = find_dict_close({e.p, e.n}, s);
        EXPECT_TRUE(r == -1 || (r >= s && r + 2 <= e.n));
        r = dict_stream_kw({e.p, e.n}, s);
        EXPECT_TRUE(r == -1 || (r > s && r + 6 <= e.n));
    }
}
