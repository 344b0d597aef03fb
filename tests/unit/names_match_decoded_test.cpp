// Name searches against the plain way of reading names: every slash tried,
// each name decoded byte by byte ("#xx" with two hex digits is that byte)
// and compared with the key, the boundary taken on the decoded byte after
// it. The searches keep a byte-for-byte form for texts without "#"; both
// forms must give these answers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "lex/lex.h"

using namespace quarlen;

namespace {

int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool name_char(unsigned char c) { return isalnum(c) || c == '+' || c == '-' || c == '_'; }

// The decoded byte at i of s and the offset after it.
int decoded_at(const std::string &s, size_t i, size_t *next)
{
    if (s[i] == '#' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
        *next = i + 3;
        return hexval(s[i + 1]) * 16 + hexval(s[i + 2]);
    }
    *next = i + 1;
    return (unsigned char)s[i];
}

bool plain_name_is(const std::string &s, size_t slash, const std::string &k)
{
    if (s[slash] != '/')
        return false;
    size_t i = slash + 1;
    for (char c : k) {
        if (i >= s.size())
            return false;
        size_t next;
        if (decoded_at(s, i, &next) != (unsigned char)c)
            return false;
        i = next;
    }
    size_t next;
    return i >= s.size() || !name_char((unsigned char)decoded_at(s, i, &next));
}

int64_t plain_find(const std::string &s, size_t from, const std::string &k)
{
    for (size_t i = from; i < s.size(); i++)
        if (plain_name_is(s, i, k))
            return (int64_t)i;
    return -1;
}

std::string random_text(std::mt19937 &rng, size_t n, bool escapes)
{
    static const char *parts[] = {"/", "JS", "J", "S", "A", "AA", "#4a", "#4A", "#53", "#41",
                                  "#", "#4", "#20", "#2B", "#61", "JavaScript", "Jav", " ", "(",
                                  ")", "<<", ">>", "x", "_", "5"};
    std::string s;
    while (s.size() < n) {
        const char *p = parts[rng() % (sizeof parts / sizeof *parts)];
        if (!escapes && strchr(p, '#'))
            continue;
        s += p;
    }
    return s;
}

} // namespace

TEST(NamesMatchDecoded, FindNameOnRandomTexts)
{
    std::mt19937 rng(14);
    const std::vector<std::string> keys = {"JS", "JavaScript", "A", "AA", "S", ""};
    for (int round = 0; round < 20000; round++) {
        std::string s = random_text(rng, rng() % 60, round % 3 != 0);
        for (const auto &k : keys) {
            size_t from = s.empty() ? 0 : rng() % (s.size() + 1);
            ASSERT_EQ(find_name({s.data(), (int64_t)s.size()}, (int64_t)from, fx::key_of(k)),
                      plain_find(s, from, k))
                << "[" << s << "] from " << from << " key " << k;
        }
    }
}

TEST(NamesMatchDecoded, NamesInOnRandomTexts)
{
    std::mt19937 rng(41);
    static const char *const keys[] = {"JS", "JavaScript", "A", "AA", "S"};
    name_keys k = name_keys_of(keys, 5);
    for (int round = 0; round < 20000; round++) {
        std::string s = random_text(rng, rng() % 80, round % 3 != 0);
        uint32_t want = 0;
        for (int i = 0; i < 5; i++)
            if (plain_find(s, 0, keys[i]) >= 0)
                want |= 1u << i;
        ASSERT_EQ(names_in(&k, {s.data(), (int64_t)s.size()}), want) << "[" << s << "]";
    }
}

TEST(NamesMatchDecoded, DecodedTextsNameTheSame)
{
    // A dictionary text with its name-character escapes written out names
    // the same keys, now byte for byte; strings keep their bytes.
    struct {
        const char *in, *out;
    } cases[] = {
        {"<< /Open#41ction 4 0 R >>", "<< /OpenAction 4 0 R >>"},
        {"<< /S /J#61vaScript /#4aS (#41) >>", "<< /S /JavaScript /JS (#41) >>"},
        {"<< /A#20B 1 >>", "<< /A#20B 1 >>"},   // a space stays escaped
        {"<< /A#2B 1 >>", "<< /A+ 1 >>"},
        {"<< /A# 1 /B#4 >>", "<< /A# 1 /B#4 >>"}, // not an escape
        {"<< /A#23#34#31 >>", "<< /A#2341 >>"}, // "#" stays escaped; the name is still A#41
    };
    for (auto &c : cases) {
        std::string t = c.in;
        int64_t n = decode_name_escapes(t.data(), (int64_t)t.size());
        EXPECT_EQ(t.substr(0, (size_t)n), c.out) << c.in;
    }
    std::mt19937 rng(7);
    const std::vector<std::string> keys = {"JS", "JavaScript", "A", "AA", "S"};
    for (int round = 0; round < 5000; round++) {
        std::string s = random_text(rng, rng() % 60, true);
        if (s.find('(') != std::string::npos)
            continue; // strings keep their escapes, and so their answers
        std::string d = s;
        d.resize((size_t)decode_name_escapes(d.data(), (int64_t)d.size()));
        for (const auto &k : keys)
            ASSERT_EQ(plain_find(s, 0, k) >= 0, plain_find(d, 0, k) >= 0)
                << "[" << s << "] -> [" << d << "] key " << k;
    }
}
