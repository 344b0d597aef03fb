// The obj and endobj position lists made in one pass over the bytes j,
// against the plain keyword search run from every position.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lex/lex.h"
#include "load/kwlist.h"

using namespace quarlen;

namespace {

// Checks the lists made by kwlist_build_obj_endobj, and the lookups kwlist_find makes in them,
// against repeated calls of find_kw on the same text. plain_positions gathers the expected
// positions, and expect_same compares them with the lists for one text and then frees the lists.
// The tests feed it short edge cases first and random joins of keyword fragments after that.
std::vector<int64_t> plain_positions(const std::string &s, const char *kw)
{
    std::vector<int64_t> v;
    // Going on from h + 1, not from the end of the keyword, also finds a match that overlaps the
    // last one.
    for (int64_t h = find_kw(s.data(), (int64_t)s.size(), 0, kw); h >= 0;
         h = find_kw(s.data(), (int64_t)s.size(), h + 1, kw))
        v.push_back(h);
    return v;
}

std::vector<int64_t> listed(const kwlist &l)
{
    return std::vector<int64_t>(l.pos, l.pos + l.count);
}

void expect_same(const std::string &s)
{
    kwlist obj, endobj, endobj_only;
    kwlist_build_obj_endobj(&obj, &endobj, s.data(), (int64_t)s.size());
    kwlist_build_obj_endobj(nullptr, &endobj_only, s.data(), (int64_t)s.size());
    // pos must be set even when nothing is found, as for the empty text in EdgesOfTheRange. A
    // failed ASSERT leaves only this function, and the calling test goes on.
    ASSERT_NE(obj.pos, nullptr);
    ASSERT_NE(endobj.pos, nullptr);
    EXPECT_EQ(listed(obj), plain_positions(s, "obj")) << s;
    EXPECT_EQ(listed(endobj), plain_positions(s, "endobj")) << s;
    EXPECT_EQ(listed(endobj_only), listed(endobj));
    // Lookups from every start agree with the plain search as well.
    for (int64_t st = -1; st <= (int64_t)s.size(); st++) {
        EXPECT_EQ(kwlist_find(&obj, s.data(), (int64_t)s.size(), st),
                  find_kw(s.data(), (int64_t)s.size(), st, "obj"));
        EXPECT_EQ(kwlist_find(&endobj, s.data(), (int64_t)s.size(), st),
                  find_kw(s.data(), (int64_t)s.size(), st, "endobj"));
    }
    kwlist_free(&obj);
    kwlist_free(&endobj);
    kwlist_free(&endobj_only);
}

} // namespace

TEST(PerfKwlist, EdgesOfTheRange)
{
    for (const char *s : {"obj", "endobj", "objx", "xobj", "1 0 obj", "endobjobj", "endendobj",
                          "0endobj", " endobj", "obj obj endobj", "j", "bj", "ob", "", "ndobj"})
        expect_same(s);
}

TEST(PerfKwlist, RandomTexts)
{
    // The pieces can join into keywords, as "end", "ob" and "j" make "endobj". The byte \xe9 is
    // negative where char is signed.
    static const char *parts[] = {"obj", "endobj", "end", "ob", "j", "d", "e", "n", "b", "o",
                                  " ", "1", "x", "_", "\n", "\xe9", "endo", "bj"};
    std::mt19937_64 rng(4242);
    for (int round = 0; round < 3000; round++) {
        std::string s;
        size_t n = rng() % 40;
        for (size_t i = 0; i < n; i++)
            s += parts[rng() % (sizeof parts / sizeof *parts)];
        expect_same(s);
    }
}
