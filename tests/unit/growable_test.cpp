// The growable array and the tables made of it: the first capacity and the
// doubling of each, the failure rule (storage, count and capacity kept, the
// append dropped, false), whether a failure counts, the bound of the count
// type, and the arena's block that is given back when its list cannot grow.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/base.h"
#include "base/base_testing.h"
#include "base/growable.h"
#include "base/owner.h"
#include "lex/kwlist.h"
#include "model/model.h"
#include "output/output.h"

using namespace quarlen;

// Equality for the reference records, so that refused_when_full can check
// them element by element.
namespace quarlen {
static bool operator==(const out_ref &a, const out_ref &b)
{
    return a.at == b.at && a.bytes == b.bytes && a.n == b.n;
}
} // namespace quarlen

namespace {

// Pushes 0, 1, 2, ... until `count` elements are in, recording the
// capacity after each push.
template <class A>
std::vector<int64_t> capacities(A *a, int64_t count)
{
    std::vector<int64_t> caps;
    for (int64_t i = 0; i < count; i++) {
        EXPECT_TRUE(a->push(static_cast<std::remove_reference_t<decltype(a->items[0])>>(i)));
        caps.push_back(a->capacity);
    }
    return caps;
}

// Pushes until the array is full, then fails the next allocation: the push
// is refused and the array stays exactly as it was. Returns whether the
// failure was counted.
template <class A, class T>
bool refused_when_full(A *a, const T &v)
{
    while (a->count < a->capacity || a->count == 0)
        EXPECT_TRUE(a->push(v));
    auto *items = a->items;
    auto count = a->count, capacity = a->capacity;
    unsigned long before = mem_failures();
    mem_fail_at(1);
    bool pushed = a->push(v);
    EXPECT_NE(mem_fail_reached(), 0);
    mem_fail_at(0);
    EXPECT_FALSE(pushed);
    EXPECT_EQ(a->items, items);
    EXPECT_EQ(a->count, count);
    EXPECT_EQ(a->capacity, capacity);
    for (decltype(count) i = 0; i < count; i++)
        EXPECT_EQ(a->items[i], v) << i;
    // The next push, with memory, goes on as if nothing happened.
    EXPECT_TRUE(a->push(v));
    EXPECT_EQ(a->capacity, capacity * 2);
    return mem_failures() != before;
}

} // namespace

TEST(Growable, EachTableStartsAtItsFirstCapacityAndDoubles)
{
    pagevec pages = {};
    std::vector<int64_t> caps = capacities(&pages, 130);
    EXPECT_EQ(caps[0], 64);
    EXPECT_EQ(caps[63], 64);
    EXPECT_EQ(caps[64], 128);
    EXPECT_EQ(caps[129], 256);
    for (int32_t i = 0; i < pages.count; i++)
        EXPECT_EQ(pages.items[i], i);
    pages.release();
    EXPECT_EQ(pages.items, nullptr);
    EXPECT_EQ(pages.count, 0);
    EXPECT_EQ(pages.capacity, 0);

    objvec objs = {};
    obj_entry e = blank_entry();
    for (int i = 0; i < 129; i++) {
        e.num = i + 1;
        ASSERT_TRUE(objs.push(e));
        EXPECT_EQ(objs.capacity, i < 128 ? 128 : 256) << i;
    }
    EXPECT_EQ(objs.items[128].num, 129);
    objs.release();

    positions pos = {};
    capacities(&pos, 65);
    EXPECT_EQ(pos.capacity, 128);
    pos.release();

    struct arena a = {};
    void *block = arena_alloc(&a, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(a.capacity, 4);
    EXPECT_EQ(a.count, 1);
    for (void *b : a)
        mem_free(b);
    a.release();
}

// A reserve past the first capacity doubles from it until the need is met.
TEST(Growable, ReserveDoublesUntilTheNeedIsMet)
{
    growable<int64_t, int64_t, 64> g = {};
    ASSERT_TRUE(g.reserve(1000));
    EXPECT_EQ(g.capacity, 1024);
    EXPECT_EQ(g.count, 0);
    ASSERT_TRUE(g.reserve(1024));
    EXPECT_EQ(g.capacity, 1024) << "room enough: nothing allocated";
    g.release();
}

TEST(Growable, AFailedGrowthKeepsEverythingAndCountsOnlyWhenCounted)
{
    pagevec pages = {};
    EXPECT_TRUE(refused_when_full(&pages, (int64_t)7));
    pages.release();

    growable<int32_t, int64_t, 8, growth::counted> counted = {};
    EXPECT_TRUE(refused_when_full(&counted, 5));
    counted.release();

    positions pos = {};
    EXPECT_FALSE(refused_when_full(&pos, (int64_t)9));
    pos.release();

    out_refs r = {};
    EXPECT_FALSE(refused_when_full(&r, out_ref{1, nullptr, 2}));
    r.release();
}

// A capacity the count type cannot hold is refused like a failed
// allocation, with no allocation at all.
TEST(Growable, TheCountTypeBoundsTheCapacity)
{
    growable<int32_t, int8_t, 16> small = {};
    for (int i = 0; i < 64; i++)
        ASSERT_TRUE(small.push(i));
    EXPECT_EQ(small.capacity, 64);
    unsigned long before = mem_failures();
    mem_fail_at(1);
    EXPECT_FALSE(small.push(64));
    EXPECT_EQ(mem_fail_reached(), 0) << "refused before asking the allocator";
    mem_fail_at(0);
    EXPECT_EQ(mem_failures(), before);
    EXPECT_EQ(small.count, 64);
    EXPECT_EQ(small.capacity, 64);
    small.release();
}

// An adopted block is grown and shrunk like any other; a shrink of an
// empty array frees it.
TEST(Growable, AdoptAndShrink)
{
    objvec objs = {};
    objvec_reserve(&objs, 1000);
    ASSERT_NE(objs.items, nullptr);
    EXPECT_EQ(objs.capacity, 1000);
    obj_entry e = blank_entry();
    for (int i = 0; i < 1001; i++) {
        e.num = i + 1;
        ASSERT_TRUE(objs.push(e));
    }
    EXPECT_EQ(objs.capacity, 2000);
    objvec_shrink(&objs);
    EXPECT_EQ(objs.capacity, 1001);
    EXPECT_EQ(objs.items[1000].num, 1001);
    objs.release();

    objvec_reserve(&objs, 50);
    objvec_shrink(&objs); // no entry came: the room goes
    EXPECT_EQ(objs.items, nullptr);
    EXPECT_EQ(objs.capacity, 0);
}

// arena_alloc allocates the block first; when the list cannot grow the
// block is given back and the arena is as it was (the sanitizer build sees
// a leak otherwise).
TEST(Growable, ArenaGivesTheBlockBackWhenItsListCannotGrow)
{
    struct arena a = {};
    for (int i = 0; i < 4; i++)
        ASSERT_NE(arena_alloc(&a, 100), nullptr);
    void **items = a.items;
    mem_fail_at(2); // the block succeeds, the list's growth fails
    EXPECT_EQ(arena_alloc(&a, 100), nullptr);
    EXPECT_NE(mem_fail_reached(), 0);
    mem_fail_at(0);
    EXPECT_EQ(a.items, items);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.capacity, 4);
    for (void *b : a)
        mem_free(b);
    a.release();
}

TEST(Owner, FreesOnEveryExit)
{
    // Under the sanitizer build a block an owner failed to free is a leak.
    for (int exit_at = 0; exit_at < 3; exit_at++) {
        mem_owner<int64_t[]> nums((int64_t *)mem_malloc(sizeof(int64_t) * 16));
        ASSERT_TRUE(nums);
        nums[15] = exit_at;
        if (exit_at == 1)
            continue;
        mem_owner<char> text((char *)mem_malloc(8));
        if (exit_at == 2)
            break;
    }
    mem_owner<char> none; // a null owner frees nothing
    EXPECT_FALSE(none);
}
