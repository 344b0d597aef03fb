// The keyword and name searches test the byte after the first inline
// before calling memcmp; here they are checked against the
// straightforward definitions, byte by byte, on short and long random
// texts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "fixture.h"
#include "lex/lex.h"

using namespace quarlen;

namespace {

int64_t plain_kw(const std::string &s, int64_t start, const char *kw)
{
    int64_t k = (int64_t)strlen(kw), n = (int64_t)s.size();
    for (int64_t i = start < 0 ? 0 : start; i + k <= n; i++) {
        if (s.compare((size_t)i, (size_t)k, kw) != 0)
            continue;
        if (i > 0 && is_alnum((unsigned char)s[(size_t)i - 1]))
            continue;
        if (i + k < n && is_alnum((unsigned char)s[(size_t)(i + k)]))
            continue;
        return i;
    }
    return -1;
}

int64_t plain_name(const std::string &s, int64_t start, int64_t limit, const char *key)
{
    int64_t k = (int64_t)strlen(key), n = (int64_t)s.size();
    int64_t e = n < limit ? n : limit;
    for (int64_t a = start < 0 ? 0 : start; a + 1 + k <= e; a++) {
        if (s[(size_t)a] != '/' || s.compare((size_t)a + 1, (size_t)k, key) != 0)
            continue;
        if (a + 1 + k == e || !is_name_char((unsigned char)s[(size_t)(a + 1 + k)]))
            return a;
    }
    return -1;
}

const char *const kws[] = {"obj", "endobj", "stream", "endstream", "R", "xref", "trailer"};
const char *const keys[] = {"JS", "JavaScript", "Encrypt", "Type", "S", "Widget", "Names"};

std::string random_text(std::mt19937_64 &rng, size_t target)
{
    static const char *parts[] = {"obj", "endobj", "stream", "endstream", "/JS", "/JavaScript",
                                  "/Encrypt", "/Type", "/S", "/Widget", "/Names", "/", " ",
                                  "e", "n", "d", "s", "o", "J", "x", "_", "+", "1", "\n",
                                  "\xe9", "endstrea", "/Encryp", "/JavaScrip", "R", "xref"};
    std::string s;
    while (s.size() < target)
        s += parts[rng() % (sizeof parts / sizeof *parts)];
    return s;
}

void check(const std::string &s, std::mt19937_64 &rng)
{
    fx::exact t(s);
    int64_t n = t.n == 1 && s.empty() ? 0 : t.n;
    for (int q = 0; q < 40; q++) {
        int64_t start = (int64_t)(rng() % (s.size() + 2)) - 1;
        const char *kw = kws[rng() % (sizeof kws / sizeof *kws)];
        ASSERT_EQ(find_kw({t.p, n}, start, fx::key_of(kw)), plain_kw(s, start, kw)) << kw << " " << start;
        const char *key = keys[rng() % (sizeof keys / sizeof *keys)];
        int64_t limit = rng() % 3 == 0 ? n : (int64_t)(rng() % (s.size() + 10));
        ASSERT_EQ(find_name(span_first({t.p, n}, limit), start, fx::key_of(key)), plain_name(s, start, limit, key))
            << key << " " << start << " " << limit;
    }
    // Every hit in turn, as the keyword lists and the whole-file name
    // searches walk them.
    for (const char *kw : kws) {
        int64_t a = find_kw({t.p, n}, 0, fx::key_of(kw)), b = plain_kw(s, 0, kw);
        for (; a >= 0 || b >= 0; a = find_kw({t.p, n}, a + 1, fx::key_of(kw)), b = plain_kw(s, b + 1, kw))
            ASSERT_EQ(a, b) << kw;
    }
    for (const char *key : keys) {
        int64_t a = find_name({t.p, n}, 0, fx::key_of(key)), b = plain_name(s, 0, n, key);
        for (; a >= 0 || b >= 0;
             a = find_name({t.p, n}, a + 1, fx::key_of(key)), b = plain_name(s, b + 1, n, key))
            ASSERT_EQ(a, b) << key;
    }
}

} // namespace

TEST(SearchMatchesPlain, ShortAndLongRandomTexts)
{
    std::mt19937_64 rng(7);
    for (int round = 0; round < 300; round++) {
        size_t target = round % 3 == 0 ? rng() % 64 : 3000 + rng() % 6000;
        check(random_text(rng, target), rng);
    }
}

TEST(SearchMatchesPlain, HitsAtTheEndsOfALongRange)
{
    std::mt19937_64 rng(8);
    std::string fill(5000, 'x');
    for (const std::string &s :
         {"/JS" + fill + "/JS", "endstream" + fill + "endstream", fill + "/JavaScript",
          fill + " endstream", fill + "/Encrypt ", "obj" + std::string(5000, ' ') + "obj",
          std::string(5000, '/') + "JS", std::string(5000, 'e') + "endstream"})
        check(s, rng);
}

// The sixteen-at-a-time pair search against a byte loop, at every window
// of short texts (so the vector loop, its tail and both edges are all
// reached) on buffers of exactly the text's size.
TEST(SearchMatchesPlain, PairSearchMatchesByteLoop)
{
    std::mt19937_64 rng(9);
    const char alphabet[] = {'b', 'j', 'o', '/', 'E', '\0', '\xff'};
    for (int round = 0; round < 400; round++) {
        std::string s(1 + rng() % 70, ' ');
        for (char &c : s)
            c = alphabet[rng() % sizeof alphabet];
        fx::exact t(s);
        int64_t n = (int64_t)s.size();
        for (auto [a, b] : {std::pair{'b', 'j'}, {'/', 'E'}, {'\0', '\xff'}, {'j', 'j'}}) {
            for (int64_t from = -1; from <= n; from++) {
                for (int64_t last = from - 1; last <= n - 2; last++) {
                    int64_t want = -1;
                    for (int64_t i = from < 0 ? 0 : from; i <= last; i++)
                        if (s[(size_t)i] == a && s[(size_t)i + 1] == b) {
                            want = i;
                            break;
                        }
                    ASSERT_EQ(find_pair({t.p, (last) + 2}, from, a, b), want)
                        << from << " " << last << " " << a << b;
                    // The same pair as a set of one, and within a larger set
                    // of seconds that none of the text's other bytes is in.
                    ASSERT_EQ(find_pair_of({t.p, (last) + 2}, from, a, &b, 1), want);
                    const char set[] = {b, 'x', 'y', 'z', 'q', 'w', 'v', 'u'};
                    ASSERT_EQ(find_pair_of({t.p, (last) + 2}, from, a, set, 8), want);
                }
            }
        }
    }
}

namespace {

// Texts of dictionary and string tokens, escapes and ordinary bytes; every
// fifth one long enough for the sixteen-byte steps to matter.
std::string token_text(std::mt19937_64 &rng, int round, const char *names)
{
    const char *parts[] = {"<<", ">>", "<", ">", "(", ")", "\\", "\\(", "\\)", names,
                           "[1 2 3] ", "(text) ", "x", " ", "\r\n", "0 0 R "};
    std::string s;
    size_t n = 1 + rng() % (round % 5 == 0 ? 400 : 30);
    for (size_t i = 0; i < n; i++)
        s += parts[rng() % (sizeof parts / sizeof *parts)];
    return s;
}

// The dictionary close walked one byte at a time.
int64_t plain_dict_close(const std::string &t, int64_t start, int64_t end)
{
    if (start < 0)
        start = 0;
    int64_t depth = 0;
    for (int64_t p = start; p < end;) {
        char c = t[(size_t)p];
        if (c == '<' || c == '>') {
            if (p + 1 >= end)
                return -1;
            if (t[(size_t)p + 1] != c && c == '>') {
                p++;
                continue;
            }
            if (t[(size_t)p + 1] != c) {
                // A hex string runs to its ">".
                for (p++; p < end && t[(size_t)p] != '>'; p++) {
                }
                if (p >= end)
                    return -1;
                p++;
                continue;
            }
            depth += c == '<' ? 1 : -1;
            if (c == '>' && depth == 0)
                return p;
            p += 2;
        } else if (c == '(') {
            if (++p >= end)
                return -1;
            for (int64_t nest = 1; nest > 0;) {
                char s = t[(size_t)p];
                p += s == '\\' ? 2 : 1;
                nest += s == '(' ? 1 : s == ')' ? -1 : 0;
                if (p >= end)
                    return -1;
            }
        } else {
            p++;
        }
    }
    return -1;
}

} // namespace

// The close walk skips the bytes between tokens sixteen at a time; on long
// and short texts of dictionaries, strings and escapes it must stop where
// the byte-by-byte walk stops, at every start and for cut ranges.
TEST(SearchMatchesPlain, DictCloseMatchesByteWalk)
{
    std::mt19937_64 rng(10);
    for (int round = 0; round < 2000; round++) {
        std::string s = token_text(rng, round, "/Type /Page ");
        fx::exact t(s);
        int64_t len = (int64_t)s.size();
        for (int64_t st = 0; st < len; st++) {
            if (s[(size_t)st] != '<')
                continue;
            for (int64_t end : {len, len - 1, st + 17, st + 40}) {
                if (end <= len) {
                    ASSERT_EQ(find_dict_close({t.p, end}, st), plain_dict_close(s, st, end))
                        << s << " " << st << " " << end;
                }
            }
        }
    }
}

namespace {

// Past a literal string or a dictionary, one byte at a time, as the value
// skipper defines them: a hex string inside a dictionary hides its bytes.
int64_t plain_literal_end(const std::string &t, int64_t len, int64_t p)
{
    if (p + 1 >= len)
        return -1;
    int64_t nest = 1, q = p + 1;
    while (nest > 0 && q < len) {
        char c = t[(size_t)q];
        if (c == '\\') {
            q += 2;
            continue;
        }
        nest += c == '(' ? 1 : c == ')' ? -1 : 0;
        q++;
    }
    return nest > 0 ? -1 : q;
}

int64_t plain_dict_end(const std::string &t, int64_t len, int64_t p)
{
    int64_t depth = 0;
    for (int64_t q = p; q <= len - 2;) {
        char c = t[(size_t)q], n = t[(size_t)q + 1];
        if (c == '<' && n == '<') {
            depth++;
            q += 2;
        } else if (c == '>' && n == '>') {
            q += 2;
            if (--depth == 0)
                return q;
        } else if (c == '(') {
            q = plain_literal_end(t, len, q);
            if (q < 0)
                return -1;
        } else if (c == '<') {
            // A hex string runs to its ">".
            for (q++; q < len && t[(size_t)q] != '>'; q++) {
            }
            if (q >= len)
                return -1;
            q++;
        } else {
            q++;
        }
    }
    return -1;
}

} // namespace

// The value skipper steps over the bytes inside dictionaries and strings
// sixteen at a time; it must end every dictionary and string where the
// byte walk ends it, at every start and for cut lengths.
TEST(SearchMatchesPlain, ValueSkipMatchesByteWalk)
{
    std::mt19937_64 rng(11);
    for (int round = 0; round < 2000; round++) {
        std::string s = token_text(rng, round, "/Type /Annot ");
        fx::exact t(s);
        int64_t full = (int64_t)s.size();
        for (int64_t st = 0; st < full; st++) {
            bool dict = s.compare((size_t)st, 2, "<<") == 0;
            if (!dict && s[(size_t)st] != '(')
                continue;
            for (int64_t len : {full, full - 1, st + 2, st + 19, st + 45}) {
                if (len > full || len <= st)
                    continue;
                int64_t want = dict ? plain_dict_end(s, len, st) : plain_literal_end(s, len, st);
                ASSERT_EQ(skip_pdf_value({t.p, len}, st), want) << s << " " << st << " " << len;
            }
        }
    }
}
