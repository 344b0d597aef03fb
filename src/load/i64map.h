// An open-addressing map from a 64-bit key to a 64-bit value, for the
// loader's caches: the shared close walk keys its waiting starts by depth
// and its ended strings by position with it. Small enough to inline; its
// probes are on that walk's hot path.
#ifndef QUARLEN_LOAD_I64MAP_H
#define QUARLEN_LOAD_I64MAP_H

#include <cassert>
#include <cstdint>
#include <cstring>

#include "base/base.h"
#include "base/owner.h"

namespace quarlen {

// A slot belongs to the map when its stamp is the current generation, so
// emptying the map is one increment. Growth that fails, or passes max_entries, just refuses the
// insertion: the map only ever serves as a cache.
//
// A slot holds its key, value and stamp together, so that a probe reads one
// place, and in 16 bytes: the stamp takes the top 16 bits of the key's
// word. Keys are file positions and walk depths, never further from 0 than
// twice the file is long, so 48 bits hold them (find_dict_closes uses the
// maps only on a file far below 2^47 bytes). The tables of a
// file full of open dictionaries hold an entry per header, and at each
// growth the old and the new table stand side by side: their slot size is
// much of the loader's peak memory on such files.
//
// Keys close to one another land in neighbouring slots: a walk's
// waiting depths are consecutive (a header inside each dictionary before
// it adds one at every level, and the run of ">>" that closes them asks
// for each level in turn), and scattered slots would make every one of
// those steps a cache miss in a table of many mebibytes. The run of a
// group of neighbours is placed by a multiplicative hash of the group, so
// keys far apart still spread over the table.
struct map_slot {
    uint64_t tag; // stamp << key_bits | the key's low key_bits bits
    int64_t val;
};

constexpr int key_bits = 48;
constexpr uint64_t key_mask = ((uint64_t)1 << key_bits) - 1;
constexpr uint32_t last_gen = 0xffff; // stamps are 16 bits
// Keys must lie strictly inside this bound, either side of 0.
constexpr int64_t key_limit = (int64_t)1 << (key_bits - 1);

inline uint64_t tag_of(int64_t key, uint32_t gen) { return (uint64_t)gen << key_bits | ((uint64_t)key & key_mask); }
inline uint32_t stamp_of(const map_slot &sl) { return (uint32_t)(sl.tag >> key_bits); }
// The key back from its low bits, sign and all.
inline int64_t key_of(const map_slot &sl) { return (int64_t)(sl.tag << (64 - key_bits)) >> (64 - key_bits); }

struct i64map {
    map_slot *slots;
    uint32_t gen; // 1 .. last_gen once the map has slots
    int64_t cap;  // a power of two, or 0
    int64_t used;
    int64_t max_entries;
    int64_t first_cap; // the first growth's capacity (0: 1024)
};

constexpr int group_bits = 4; // 16 neighbouring keys share a run of slots

inline uint64_t slot_of(int64_t key, int64_t cap)
{
    uint64_t k = (uint64_t)key & key_mask;
    uint64_t group = ((k >> group_bits) * 0x9E3779B97F4A7C15ull) >> 17;
    return (group << group_bits | (k & ((1u << group_bits) - 1))) & (uint64_t)(cap - 1);
}

inline void map_free(i64map *m)
{
    mem_free(m->slots);
    memset(m, 0, sizeof *m);
}

inline void map_clear(i64map *m)
{
    m->used = 0;
    if (++m->gen > last_gen) { // stamps wrapped: clear them for real
        for (int64_t i = 0; i < m->cap; i++)
            m->slots[i].tag = 0;
        m->gen = 1;
    }
}

inline int64_t *map_find(const i64map *m, int64_t key)
{
    if (m->cap == 0)
        return nullptr;
    const uint64_t want = tag_of(key, m->gen);
    for (uint64_t s = slot_of(key, m->cap);; s = (s + 1) & (uint64_t)(m->cap - 1)) {
        map_slot *sl = &m->slots[s];
        if (stamp_of(*sl) != m->gen)
            return nullptr;
        if (sl->tag == want)
            return &sl->val;
    }
}

inline bool map_grow(i64map *m)
{
    int64_t ncap = m->cap ? m->cap * 2 : m->first_cap ? m->first_cap : 1024;
    mem_owner<map_slot[]> ns((map_slot *)mem_calloc_spare((size_t)ncap, sizeof(map_slot)));
    if (!ns)
        return false;
    for (int64_t i = 0; i < m->cap; i++) {
        const map_slot &old = m->slots[i];
        if (stamp_of(old) != m->gen)
            continue;
        int64_t key = key_of(old);
        uint64_t s = slot_of(key, ncap);
        while (stamp_of(ns[s]) == 1)
            s = (s + 1) & (uint64_t)(ncap - 1);
        ns[s] = {tag_of(key, 1), old.val};
    }
    mem_free(m->slots);
    m->slots = ns.release();
    m->cap = ncap;
    m->gen = 1;
    return true;
}

// The value slot of key, inserted with val when absent (an existing value
// is left as it is); null when the insertion is refused.
inline int64_t *map_find_or_add(i64map *m, int64_t key, int64_t val)
{
    assert(key > -key_limit && key < key_limit);
    if (m->cap > 0) {
        const uint64_t want = tag_of(key, m->gen);
        uint64_t s = slot_of(key, m->cap);
        for (;; s = (s + 1) & (uint64_t)(m->cap - 1)) {
            map_slot *sl = &m->slots[s];
            if (stamp_of(*sl) != m->gen)
                break;
            if (sl->tag == want)
                return &sl->val;
        }
        // Absent: s is the free slot where it goes, unless the map must
        // grow first.
        if (m->used < m->max_entries && (m->used + 1) * 2 <= m->cap) {
            m->slots[s] = {tag_of(key, m->gen), val};
            m->used++;
            return &m->slots[s].val;
        }
    }
    if (m->used >= m->max_entries)
        return nullptr;
    if (!map_grow(m))
        return nullptr;
    uint64_t s = slot_of(key, m->cap);
    while (stamp_of(m->slots[s]) == m->gen)
        s = (s + 1) & (uint64_t)(m->cap - 1);
    m->slots[s] = {tag_of(key, m->gen), val};
    m->used++;
    return &m->slots[s].val;
}

// Inserts or overwrites; returns the value slot, or null when refused.
inline int64_t *map_put(i64map *m, int64_t key, int64_t val)
{
    int64_t *slot = map_find_or_add(m, key, val);
    if (slot)
        *slot = val;
    return slot;
}

} // namespace quarlen

#endif
