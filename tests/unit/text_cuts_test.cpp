// A text made again without byte ranges, against the plain rule: every byte
// of every cut goes, the others stay in order, and where a run of cut
// bytes stood between two bytes that would join into one token a SPACE
// stands instead. The walks add their cuts in order; a malformed text can
// make one come back over bytes already cut, so the cuts here also come
// out of order, overlapping, nested and empty.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

bool regular(unsigned char c)
{
    return !strchr(" \t\r\n\f", c) && c != 0 && !strchr("()<>[]{}/%", c);
}

std::string plain_without(const std::string &t, const std::vector<byte_cut> &cuts)
{
    std::vector<bool> gone(t.size(), false);
    for (const byte_cut &c : cuts)
        for (int64_t i = c.from; i < c.to && i < (int64_t)t.size(); i++)
            gone[(size_t)i] = true;
    std::string out;
    for (size_t i = 0; i < t.size();) {
        if (!gone[i]) {
            out += t[i++];
            continue;
        }
        while (i < t.size() && gone[i])
            i++;
        if (!out.empty() && i < t.size() && regular((unsigned char)out.back()) && regular((unsigned char)t[i]))
            out += ' ';
    }
    return out;
}

std::string without(const std::string &t, const std::vector<byte_cut> &cuts)
{
    cut_list list{};
    for (const byte_cut &c : cuts)
        EXPECT_TRUE(list.push(c));
    char *out = text_without({t.data(), (int64_t)t.size()}, &list);
    list.release();
    std::string s = out ? out : "<null>";
    mem_free(out);
    return s;
}

} // namespace

TEST(TextCuts, OutOfOrderAndOverlappingCutsRemoveTheirUnion)
{
    const std::string t = "<< /A << /S /Launch /F (calc) >> /Next [1 0 R << /S /GoTo >>] /B 2 >>";
    const std::vector<std::vector<byte_cut>> cases = {
        {{3, 33}},                     // in order
        {{40, 46}, {3, 33}},           // the later one first
        {{3, 20}, {10, 33}},           // overlapping
        {{3, 33}, {8, 12}},            // nested
        {{3, 3}, {5, 9}, {9, 14}},     // empty, touching
        {{60, 69}, {0, 2}, {30, 65}},  // reaching the end, from the start
        {{50, 90}},                    // past the end: up to it
    };
    for (const auto &c : cases)
        EXPECT_EQ(without(t, c), plain_without(t, c));
}

TEST(TextCuts, RandomCutsMatchThePlainRule)
{
    std::mt19937_64 rng(991);
    const std::string alphabet = "ab1 /<>[]()%\n";
    for (int round = 0; round < 3000; round++) {
        std::string t;
        size_t n = 1 + rng() % 60;
        for (size_t i = 0; i < n; i++)
            t += alphabet[rng() % alphabet.size()];
        std::vector<byte_cut> cuts;
        int k = (int)(rng() % 6);
        for (int i = 0; i < k; i++) {
            int64_t a = (int64_t)(rng() % (n + 1)), b = (int64_t)(rng() % (n + 1));
            cuts.push_back({std::min(a, b), std::max(a, b)});
        }
        ASSERT_EQ(without(t, cuts), plain_without(t, cuts)) << t;
    }
}
