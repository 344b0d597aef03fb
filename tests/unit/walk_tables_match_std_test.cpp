// The close walk's two tables against the standard containers on random
// operations: the map as a cache (every value it holds is the last one put,
// a refused insertion leaves it unchanged, clearing forgets everything,
// also across the wrap of its stamps), and the heap of walks (ids come out
// by position, as a priority queue gives them).
#include <gtest/gtest.h>

#include <map>
#include <queue>
#include <random>
#include <vector>

#include "base/base.h"
#include "load/i64map.h"
#include "load/pos_heap.h"

using namespace quarlen;

namespace {

TEST(WalkTables, MapHoldsWhatAStdMapHolds)
{
    std::mt19937_64 rng(7);
    for (int round = 0; round < 40; round++) {
        i64map m;
        memset(&m, 0, sizeof m);
        m.max_entries = round % 4 == 0 ? 50 : 1 << 20;
        m.first_cap = round % 2 ? 8 : 0;
        std::map<int64_t, int64_t> plain;
        // Keys near one another (a walk's depths), far apart (positions)
        // and negative (depths below the start).
        int64_t spread = round % 3 == 0 ? 40 : round % 3 == 1 ? 1 << 20 : key_limit / 2;
        for (int op = 0; op < 3000; op++) {
            int64_t key = (int64_t)(rng() % (uint64_t)(2 * spread)) - spread;
            int64_t val = (int64_t)(rng() % 1000);
            switch (rng() % 8) {
            case 0: {
                int64_t *slot = map_put(&m, key, val);
                if (slot)
                    plain[key] = val;
                else
                    ASSERT_EQ((int64_t)plain.size(), m.max_entries) << "refused below the bound";
                break;
            }
            case 1: {
                int64_t *slot = map_find_or_add(&m, key, val);
                if (slot) {
                    auto it = plain.emplace(key, val).first;
                    ASSERT_EQ(*slot, it->second) << "an existing value is kept";
                }
                break;
            }
            case 2:
                if (rng() % 50 == 0) {
                    // Many clears in a row reach the stamps' wrap.
                    for (int k = rng() % 2 ? 1 : (int)last_gen; k > 0; k--)
                        map_clear(&m);
                    plain.clear();
                }
                break;
            default: {
                const int64_t *found = map_find(&m, key);
                auto it = plain.find(key);
                ASSERT_EQ(found != nullptr, it != plain.end()) << "key " << key;
                if (found) {
                    ASSERT_EQ(*found, it->second);
                }
            }
            }
        }
        ASSERT_EQ(m.used, (int64_t)plain.size());
        map_free(&m);
    }
}

TEST(WalkTables, HeapGivesIdsByPosition)
{
    std::mt19937_64 rng(3);
    for (int round = 0; round < 200; round++) {
        pos_heap q;
        memset(&q, 0, sizeof q);
        using entry = std::pair<int64_t, int32_t>;
        std::priority_queue<entry, std::vector<entry>, std::greater<entry>> plain;
        int32_t next_id = 0;
        // Few distinct positions, so that ties are common.
        int64_t range = round % 2 ? 8 : 1 << 30;
        for (int op = 0; op < 400; op++) {
            ASSERT_EQ(heap_size(&q), (int32_t)plain.size());
            if (plain.empty() || rng() % 3) {
                int64_t pos = (int64_t)(rng() % (uint64_t)range);
                ASSERT_TRUE(heap_push(&q, next_id, pos));
                plain.push({pos, next_id++});
                continue;
            }
            ASSERT_EQ(heap_min(&q), plain.top().first);
            int64_t pos = heap_min(&q);
            int32_t id = heap_pop(&q);
            // Among equal positions any id may come first: the walks that
            // stand together are merged whatever their order.
            std::vector<entry> same;
            while (!plain.empty() && plain.top().first == pos) {
                same.push_back(plain.top());
                plain.pop();
            }
            bool found = false;
            for (const entry &e : same) {
                if (e.second == id && !found)
                    found = true;
                else
                    plain.push(e);
            }
            ASSERT_TRUE(found) << "id " << id << " at " << pos;
        }
        ASSERT_EQ(heap_min(&q), plain.empty() ? INT64_MAX : plain.top().first);
        q.h.release();
    }
}

} // namespace
