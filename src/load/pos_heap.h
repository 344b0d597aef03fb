// A min-heap of ids by a position, for walks that must advance in file
// order: the one whose next step starts first is taken first. Each id's
// position is stored with it when pushed, since a walk stands still while
// it waits in the heap.
#ifndef QUARLEN_LOAD_POS_HEAP_H
#define QUARLEN_LOAD_POS_HEAP_H

#include <cstdint>
#include <utility>

#include "base/growable.h"

namespace quarlen {

struct pos_heap_item {
    int64_t pos;
    int32_t id;
};

// A plain record like growable: zeroed to start, released by its holder.
struct pos_heap {
    growable<pos_heap_item, int32_t, 16, growth::spare> h;
};

// False, and the heap unchanged, without memory to grow.
inline bool heap_push(pos_heap *q, int32_t id, int64_t pos)
{
    if (!q->h.push({pos, id}))
        return false;
    pos_heap_item *h = q->h.items;
    for (int32_t i = q->h.count - 1; i > 0;) {
        int32_t up = (i - 1) / 2;
        if (h[up].pos <= h[i].pos)
            break;
        std::swap(h[up], h[i]);
        i = up;
    }
    return true;
}

// The id with the least position; the heap must not be empty.
inline int32_t heap_pop(pos_heap *q)
{
    pos_heap_item *h = q->h.items;
    int32_t top = h[0].id;
    h[0] = h[--q->h.count];
    for (int32_t i = 0;;) {
        int32_t l = 2 * i + 1, r = l + 1, m = i;
        if (l < q->h.count && h[l].pos < h[m].pos)
            m = l;
        if (r < q->h.count && h[r].pos < h[m].pos)
            m = r;
        if (m == i)
            break;
        std::swap(h[m], h[i]);
        i = m;
    }
    return top;
}

inline int64_t heap_min(const pos_heap *q) { return q->h.count ? q->h.items[0].pos : INT64_MAX; }
inline int32_t heap_top(const pos_heap *q) { return q->h.items[0].id; }
inline int32_t heap_size(const pos_heap *q) { return q->h.count; }

} // namespace quarlen

#endif
