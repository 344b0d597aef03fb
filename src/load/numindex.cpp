#include "load/numindex.h"

#include <algorithm>

#include "base/base.h"
#include "load/load.h"

namespace quarlen {

namespace {

// A table position with its number beside it, so the sort compares
// adjacent memory instead of reaching into the entries.
struct keyed_pos {
    int64_t num;
    int32_t pos;
};

} // namespace

void numindex_build(numindex *idx, const objvec *objs)
{
    idx->count = objs->count;
    idx->order = (int32_t *)mem_malloc_spare(sizeof(int32_t) * (size_t)(objs->count + 1));
    if (!idx->order)
        return;
    const obj_entry *items = objs->items;
    // Files mostly list their objects in ascending order: then the
    // positions themselves are the order, with no sort at all.
    bool ascending = true;
    for (int32_t i = 0; i < objs->count; i++) {
        idx->order[i] = i;
        if (i > 0 && items[i].num < items[i - 1].num)
            ascending = false;
    }
    if (ascending)
        return;
    // (number, position) pairs are all distinct, so every sort gives the
    // one same order.
    mem_owner<keyed_pos[]> k((keyed_pos *)mem_malloc_spare(sizeof(keyed_pos) * (size_t)objs->count));
    if (k) {
        for (int32_t i = 0; i < objs->count; i++)
            k[i] = keyed_pos{items[i].num, i};
        std::sort(k.get(), k.get() + objs->count, [](const keyed_pos &a, const keyed_pos &b) {
            return a.num != b.num ? a.num < b.num : a.pos < b.pos;
        });
        for (int32_t i = 0; i < objs->count; i++)
            idx->order[i] = k[i].pos;
        return;
    }
    std::sort(idx->order, idx->order + objs->count, [items](int32_t a, int32_t b) {
        return items[a].num != items[b].num ? items[a].num < items[b].num : a < b;
    });
}

void numindex_free(numindex *idx)
{
    mem_free(idx->order);
    idx->order = nullptr;
    idx->count = 0;
}

const obj_entry *numindex_first(const numindex *idx, const objvec *objs, int64_t n)
{
    if (!idx->order)
        return objs_find(objs, n);
    const obj_entry *items = objs->items;
    int32_t lo = 0, hi = idx->count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (items[idx->order[mid]].num < n)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < idx->count && items[idx->order[lo]].num == n)
        return &items[idx->order[lo]];
    return nullptr;
}

} // namespace quarlen
