// The document model: the object table's reserve and shrink, the arena's
// blocks, the lookup by number and the release of a document.
#include <cstring>

#include "base/base.h"
#include "model/model.h"

namespace quarlen {

// A file may have millions of entries; the table is the largest thing a
// load keeps besides the file itself.
static_assert(sizeof(obj_entry) == 72, "obj_entry packs into 72 bytes");

obj_entry blank_entry()
{
    obj_entry e;
    memset(&e, 0, sizeof e); // the padding too: equal entries are equal bytes
    e.hdr_off = e.dict_off = e.stream_kw_off = e.data_off = -1;
    e.data_end = e.endobj_off = -1;
    e.dict_close = -1;
    return e;
}

obj_entry member_entry(int64_t num, const char *text)
{
    obj_entry e = blank_entry();
    e.num = num;
    e.in_objstm = 1;
    e.text = text;
    e.text_len = (int64_t)strlen(text);
    return e;
}

void objvec_reserve(objvec *vec, int32_t cap)
{
    if (vec->items || cap <= 0)
        return;
    void *p = mem_malloc_huge_spare(sizeof(obj_entry) * (size_t)cap);
    if (p)
        vec->adopt((obj_entry *)p, cap); // else the table grows as usual
}

// Room set aside for entries that never came is freed too.
void objvec_shrink(objvec *vec) { vec->shrink(); }

void *arena_alloc(struct arena *a, int64_t size)
{
    if (size < 0)
        return nullptr;
    void *block = mem_malloc(size > 0 ? (size_t)size : 1);
    if (!block)
        return nullptr;
    if (!a->push(block)) {
        mem_free(block);
        return nullptr;
    }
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
    int32_t *index = (int32_t *)mem_calloc_spare((size_t)(max_num + 1), sizeof(int32_t));
    if (!index)
        return; // lookups stay linear
    objvec_build_index_in(objs, max_num, index, max_num + 1);
}

void objvec_build_index_in(objvec *objs, int64_t max_num, int32_t *index, int64_t slots)
{
    if (objs->index != index)
        objvec_drop_index(objs);
    if (max_num < 0 || slots < max_num + 1) {
        mem_free(index);
        return;
    }
    if (slots > max_num + 1) {
        // Room beyond the highest number is given back where the
        // allocator allows; kept otherwise, unused.
        void *p = mem_realloc_spare(index, sizeof(int32_t) * (size_t)(max_num + 1));
        if (p)
            index = (int32_t *)p;
    }
    // The block is all zeros, so only the numbers that have an entry are
    // written: a file of a few objects numbered up to 8388607 leaves the
    // rest of its 32 MiB untouched, pages the kernel never has to supply.
    // Walk backwards so that the first entry with a number wins.
    for (int32_t i = objs->count - 1; i >= 0; i--) {
        int64_t n = objs->items[i].num;
        if (n >= 0 && n <= max_num)
            index[n] = i + 1;
    }
    objs->index = index;
    objs->index_slots = max_num + 1;
}

const obj_entry *objs_find(const objvec *objs, int64_t n)
{
    if (objs->index) {
        if (n < 0 || n >= objs->index_slots)
            return nullptr; // every number in the table is covered
        int32_t i = objs->index[n] - 1;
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
    for (void *block : d->arena)
        mem_free(block);
    d->arena.release();
    d->objs.release();
    mem_free(d->objs.index);
    d->pages.release();
    d->inline_pages.release();
    d->nodes.release();
    mem_free(d->verdicts);
    memset(d, 0, sizeof *d);
}

} // namespace quarlen
