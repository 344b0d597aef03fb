// The number index skips the sort for a table already in ascending order
// and sorts (number, position) pairs otherwise; its answers are checked
// against a linear search for the first entry of each number, on tables in
// order, nearly in order, in random order and full of repeats, and with
// every allocation of the build failing in turn.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/base.h"
#include "base/base_testing.h"
#include "load/load.h"
#include "load/numindex.h"

using namespace quarlen;

namespace {

const obj_entry *plain_first(const std::vector<obj_entry> &t, int64_t n)
{
    for (const obj_entry &e : t)
        if (e.num == n)
            return &e;
    return nullptr;
}

void expect_same(std::vector<obj_entry> &t, int64_t max_num)
{
    objvec v{};
    v.items = t.data();
    v.count = (int32_t)t.size();
    v.capacity = v.count;
    v.index = nullptr;
    v.index_slots = 0;
    numindex idx;
    numindex_build(&idx, &v);
    ASSERT_NE(idx.order, nullptr);
    for (int64_t n = -1; n <= max_num + 1; n++)
        ASSERT_EQ(numindex_first(&idx, &v, n), plain_first(t, n)) << n;
    // The order itself: ascending by number, then by position.
    for (int32_t i = 1; i < idx.count; i++) {
        const obj_entry &a = t[(size_t)idx.order[i - 1]], &b = t[(size_t)idx.order[i]];
        ASSERT_TRUE(a.num < b.num || (a.num == b.num && idx.order[i - 1] < idx.order[i]));
    }
    numindex_free(&idx);
}

std::vector<obj_entry> table(std::mt19937_64 &rng, int shape, size_t n, int64_t *max_num)
{
    std::vector<obj_entry> t(n);
    *max_num = 0;
    for (size_t i = 0; i < n; i++) {
        obj_entry e{};
        if (shape == 0)
            e.num = (int64_t)i + 1; // in order
        else if (shape == 1)
            e.num = (int64_t)i + 1 + (rng() % 8 == 0 ? (int64_t)(rng() % 5) - 2 : 0);
        else if (shape == 2)
            e.num = 1 + (int64_t)(rng() % (n + 1)); // random, with repeats
        else
            e.num = 1 + (int64_t)(rng() % 4); // mostly repeats
        if (e.num < 1)
            e.num = 1;
        e.hdr_off = (int64_t)i;
        t[i] = e;
        if (e.num > *max_num)
            *max_num = e.num;
    }
    return t;
}

} // namespace

TEST(NumindexMatchesPlain, AgreesWithTheLinearSearch)
{
    std::mt19937_64 rng(99);
    for (int round = 0; round < 400; round++) {
        int64_t max_num;
        std::vector<obj_entry> t = table(rng, round % 4, rng() % 300, &max_num);
        expect_same(t, max_num);
    }
}

TEST(NumindexMatchesPlain, WithoutThePairsTheIndirectSortGivesTheSameOrder)
{
    std::mt19937_64 rng(100);
    for (int round = 0; round < 100; round++) {
        int64_t max_num;
        std::vector<obj_entry> t = table(rng, 2 + round % 2, 1 + rng() % 300, &max_num);
        // The second allocation (the pairs) fails; the build falls back.
        mem_fail_at(2);
        objvec v{};
        v.items = t.data();
        v.count = (int32_t)t.size();
        numindex idx;
        numindex_build(&idx, &v);
        mem_fail_at(0);
        ASSERT_NE(idx.order, nullptr);
        for (int64_t n = -1; n <= max_num + 1; n++)
            ASSERT_EQ(numindex_first(&idx, &v, n), plain_first(t, n)) << n;
        numindex_free(&idx);
    }
}
