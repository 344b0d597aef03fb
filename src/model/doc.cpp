// The document model: growth of the three tables, the lookup by number and
// the release of a document.
#include <cstring>

#include "base/base.h"
#include "model/model.h"

namespace quarlen {

// A file may have millions of entries; the table is the largest thing a
// load keeps besides the file itself.
static_assert(sizeof(obj_entry) == 96, "obj_entry packs into 96 bytes");

namespace {
// New capacity for a table that is full: `first` when empty, else double.
// 0 when doubling would pass the 32-bit count.
int32_t grown(int32_t capacity, int32_t first)
{
    if (capacity == 0)
        return first;
    if (capacity > INT32_MAX / 2)
        return 0;
    return capacity * 2;
}
} // namespace

obj_entry blank_entry()
{
    obj_entry e;
    memset(&e, 0, sizeof e); // the padding too: equal entries are equal bytes
    e.hdr_off = e.dict_off = e.stream_kw_off = e.data_off = -1;
    e.data_end = e.endobj_off = e.end_off = -1;
    e.dict_close = -1;
    return e;
}

void objvec_push(objvec *vec, const obj_entry *entry)
{
    if (vec->count == vec->capacity) {
        int32_t cap = grown(vec->capacity, 128);
        if (cap == 0)
            return;
        void *p = mem_realloc(vec->items, sizeof(obj_entry) * (size_t)cap);
        if (!p)
            return; // keep the table, drop the append
        vec->items = (obj_entry *)p;
        vec->capacity = cap;
    }
    vec->items[vec->count++] = *entry;
}

void objvec_reserve(objvec *vec, int32_t cap)
{
    if (vec->items || cap <= 0)
        return;
    void *p = mem_malloc_huge_spare(sizeof(obj_entry) * (size_t)cap);
    if (!p)
        return; // the table grows as usual
    vec->items = (obj_entry *)p;
    vec->capacity = cap;
}

void objvec_shrink(objvec *vec)
{
    if (vec->count == 0 && vec->items) {
        // Room set aside for entries that never came.
        mem_free(vec->items);
        vec->items = nullptr;
        vec->capacity = 0;
        return;
    }
    if (vec->count == vec->capacity)
        return;
    void *p = mem_realloc_spare(vec->items, sizeof(obj_entry) * (size_t)vec->count);
    if (!p)
        return;
    vec->items = (obj_entry *)p;
    vec->capacity = vec->count;
}

void pagevec_push(pagevec *vec, int64_t number)
{
    if (vec->count == vec->capacity) {
        int32_t cap = grown(vec->capacity, 64);
        if (cap == 0)
            return;
        void *p = mem_realloc(vec->items, sizeof(int64_t) * (size_t)cap);
        if (!p)
            return;
        vec->items = (int64_t *)p;
        vec->capacity = cap;
    }
    vec->items[vec->count++] = number;
}

void *arena_alloc(struct arena *a, int64_t size)
{
    if (size < 0)
        return nullptr;
    void *block = mem_malloc(size > 0 ? (size_t)size : 1);
    if (!block)
        return nullptr;
    if (a->count == a->capacity) {
        int32_t cap = grown(a->capacity, 4);
        void *p = cap ? mem_realloc(a->items, sizeof(void *) * (size_t)cap) : nullptr;
        if (!p) {
            mem_free(block);
            return nullptr;
        }
        a->items = (void **)p;
        a->capacity = cap;
    }
    a->items[a->count++] = block;
    return block;
}

void arena_free_last(struct arena *a)
{
    if (a->count > 0) {
        a->count--;
        mem_free(a->items[a->count]);
        a->items[a->count] = nullptr;
    }
}

void *arena_shrink_last(struct arena *a, int64_t size)
{
    if (a->count == 0)
        return nullptr;
    void *old = a->items[a->count - 1];
    void *p = mem_realloc_spare(old, size > 0 ? (size_t)size : 1);
    if (!p)
        return old; // keeping the larger block is harmless
    a->items[a->count - 1] = p;
    return p;
}

void objvec_drop_index(objvec *objs)
{
    mem_free(objs->index);
    objs->index = nullptr;
    objs->index_slots = 0;
}

void objvec_build_index(objvec *objs, int64_t max_num)
{
    objvec_drop_index(objs);
    if (max_num < 0)
        return;
    int32_t *index = (int32_t *)mem_malloc_spare(sizeof(int32_t) * (size_t)(max_num + 1));
    if (!index)
        return; // lookups stay linear
    memset(index, 0xff, sizeof(int32_t) * (size_t)(max_num + 1)); // all -1
    // Walk backwards so that the first entry with a number wins.
    for (int32_t i = objs->count - 1; i >= 0; i--) {
        int64_t n = objs->items[i].num;
        if (n >= 0 && n <= max_num)
            index[n] = i;
    }
    objs->index = index;
    objs->index_slots = max_num + 1;
}

const obj_entry *objs_find(const objvec *objs, int64_t n)
{
    if (objs->index) {
        if (n < 0 || n >= objs->index_slots)
            return nullptr; // every number in the table is covered
        int32_t i = objs->index[n];
        return i >= 0 ? &objs->items[i] : nullptr;
    }
    for (int32_t i = 0; i < objs->count; i++)
        if (objs->items[i].num == n)
            return &objs->items[i];
    return nullptr;
}

void doc_free(doc *d)
{
    mem_free(d->data);
    for (int32_t i = 0; i < d->arena.count; i++)
        mem_free(d->arena.items[i]);
    mem_free(d->arena.items);
    mem_free(d->objs.items);
    mem_free(d->objs.index);
    mem_free(d->pages.items);
    memset(d, 0, sizeof *d);
}

} // namespace quarlen
