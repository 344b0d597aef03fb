// Object selection: one entry per object number. Among definitions in the
// file the last one wins, a definition in the file beats one in an object
// stream, among object-stream definitions the last appended wins, and the
// object-stream containers themselves are dropped. The definitions that
// lose are kept behind the selected ones: a reader that follows the
// cross-reference data may use any of them, so the scan judges them too.
#include <cstring>

#include "base/base.h"
#include "load/head_memo.h"
#include "load/load.h"

namespace quarlen {

namespace {

// Highest object number a table may hold; larger ones are dropped.
const int64_t max_object_number = 8388607; // 2^23 - 1

} // namespace

bool select_objects(doc *d)
{
    objvec *objs = &d->objs;
    int64_t m = 0;
    bool members = false; // any object-stream definition
    for (int32_t p = 0; p < objs->count; p++) {
        const obj_entry *e = &objs->items[p];
        if (e->num <= max_object_number && e->num > m)
            m = e->num;
        members |= e->in_objstm != 0;
    }

    // Whether each entry is a container, worked out once (it costs a name
    // search of the dictionary).
    mem_owner<unsigned char[]> container((unsigned char *)mem_calloc_spare((size_t)objs->count + 1, 1));
    // Two tables by number: the file's definition of each and the
    // object-stream one. The second only where there are members: in a
    // file without object streams it would be 4 bytes per number up to
    // the highest, written and never read.
    // Each holds 1 + the position of the definition, 0 for none, so that
    // numbers without one stay untouched zero pages.
    mem_owner<int32_t[]> direct((int32_t *)mem_calloc((size_t)(m + 1), sizeof(int32_t)));
    mem_owner<int32_t[]> packed(members ? (int32_t *)mem_calloc((size_t)(m + 1), sizeof(int32_t)) : nullptr);
    bool indexed = direct && (packed || !members);
    // Without them the rule would need a search of the table per member,
    // quadratic in a document of many members, just when memory is short:
    // the load fails instead, and nothing is changed.
    if (!indexed)
        return false;
    head_memo memo = {};
    if (container)
        for (int32_t p = 0; p < objs->count; p++)
            container[p] = is_objstm_container(d, &objs->items[p], &memo);
    // Without the flags each test is made again where it is needed.
    auto is_container = [&](int32_t p) {
        return container ? container[p] != 0 : is_objstm_container(d, &objs->items[p]);
    };
    for (int32_t p = 0; p < objs->count; p++) {
        const obj_entry *e = &objs->items[p];
        if (e->num > m)
            continue;
        if (e->in_objstm)
            packed[e->num] = p + 1;
        else if (!is_container(p))
            direct[e->num] = p + 1;
    }
    // The survivors keep their relative order, so they are compacted in
    // place: selection needs no second table that could fail to grow. A
    // survivor changes places with the first entry not kept, so that those
    // gather behind the survivors; the ones that are no definition at all
    // (containers, numbers out of range) are given number 0 on the way.
    int32_t w = 0;
    d->max_num = 0;
    for (int32_t p = 0; p < objs->count; p++) {
        obj_entry *e = &objs->items[p];
        if (e->num > max_object_number || e->num < 1) {
            e->num = 0;
            continue;
        }
        bool keep;
        if (e->in_objstm)
            keep = direct[e->num] == 0 && packed[e->num] == p + 1;
        else
            keep = (direct[e->num] == p + 1 || direct[e->num] == 0) && !is_container(p);
        if (!keep) {
            if (!e->in_objstm && is_container(p))
                e->num = 0;
            continue;
        }
        if (e->num > d->max_num)
            d->max_num = e->num;
        if (w != p) {
            obj_entry was = objs->items[w];
            objs->items[w] = *e;
            objs->items[p] = was;
        }
        w++;
    }
    // The set-aside definitions, in the order the swaps left them.
    int32_t aside = 0;
    for (int32_t p = w; p < objs->count; p++)
        if (objs->items[p].num != 0)
            objs->items[w + aside++] = objs->items[p];
    objs->count = w + aside;
    d->set_aside = aside;
    // Given back before the table shrinks, so that it may take their room.
    container.reset();
    packed.reset();
    objvec_shrink(objs);
    objs->count = w;
    // The index is made where the file's definitions were tallied: that
    // table covers every number kept, and is no longer needed. It is
    // cleared where it was written: every number it holds has its kept
    // definition among the first w entries.
    for (int32_t p = 0; p < w; p++)
        if (objs->items[p].num <= m)
            direct[objs->items[p].num] = 0;
    objvec_build_index_in(objs, d->max_num, direct.release(), m + 1);
    return true;
}

} // namespace quarlen
