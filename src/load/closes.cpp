#include "load/closes.h"

#include <cstring>

#include "base/base.h"
#include "base/growable.h"
#include "base/owner.h"
#include "lex/lex.h"

namespace quarlen {

namespace {

const int64_t unknown = -2;
const int64_t waiting_mark = -3; // met by the current walk, close not yet seen

// Open-addressing map from a 64-bit key to a 64-bit value. A slot belongs
// to the map when its stamp is the current generation, so emptying the map
// is one increment. Growth that fails, or passes max_entries, just refuses
// the insertion: the map only ever serves as a cache.
struct i64map {
    int64_t *keys;
    int64_t *vals;
    uint32_t *stamp;
    uint32_t gen;
    int64_t cap; // a power of two, or 0
    int64_t used;
    int64_t max_entries;
};

uint64_t slot_of(int64_t key, int64_t cap)
{
    return ((uint64_t)key * 0x9E3779B97F4A7C15ull) >> 17 & (uint64_t)(cap - 1);
}

void map_free(i64map *m)
{
    mem_free(m->keys);
    mem_free(m->vals);
    mem_free(m->stamp);
    memset(m, 0, sizeof *m);
}

void map_clear(i64map *m)
{
    m->used = 0;
    if (++m->gen == 0) { // stamps wrapped: clear them for real
        if (m->stamp)
            memset(m->stamp, 0, sizeof(uint32_t) * (size_t)m->cap);
        m->gen = 1;
    }
}

int64_t *map_find(const i64map *m, int64_t key)
{
    if (m->cap == 0)
        return nullptr;
    for (uint64_t s = slot_of(key, m->cap);; s = (s + 1) & (uint64_t)(m->cap - 1)) {
        if (m->stamp[s] != m->gen)
            return nullptr;
        if (m->keys[s] == key)
            return &m->vals[s];
    }
}

bool map_grow(i64map *m)
{
    int64_t ncap = m->cap ? m->cap * 2 : 1024;
    mem_owner<int64_t[]> k((int64_t *)mem_malloc_spare(sizeof(int64_t) * (size_t)ncap));
    mem_owner<int64_t[]> v((int64_t *)mem_malloc_spare(sizeof(int64_t) * (size_t)ncap));
    mem_owner<uint32_t[]> st((uint32_t *)mem_calloc_spare((size_t)ncap, sizeof(uint32_t)));
    if (!k || !v || !st)
        return false;
    for (int64_t i = 0; i < m->cap; i++) {
        if (m->stamp[i] != m->gen)
            continue;
        uint64_t s = slot_of(m->keys[i], ncap);
        while (st[s] == 1)
            s = (s + 1) & (uint64_t)(ncap - 1);
        st[s] = 1;
        k[s] = m->keys[i];
        v[s] = m->vals[i];
    }
    mem_free(m->keys);
    mem_free(m->vals);
    mem_free(m->stamp);
    m->keys = k.release();
    m->vals = v.release();
    m->stamp = st.release();
    m->cap = ncap;
    m->gen = 1;
    return true;
}

// Inserts or overwrites; returns the value slot, or null when refused.
int64_t *map_put(i64map *m, int64_t key, int64_t val)
{
    int64_t *have = map_find(m, key);
    if (have) {
        *have = val;
        return have;
    }
    if (m->used >= m->max_entries)
        return nullptr;
    if ((m->used + 1) * 2 > m->cap && !map_grow(m))
        return nullptr;
    uint64_t s = slot_of(key, m->cap);
    while (m->stamp[s] == m->gen)
        s = (s + 1) & (uint64_t)(m->cap - 1);
    m->stamp[s] = m->gen;
    m->keys[s] = key;
    m->vals[s] = val;
    m->used++;
    return &m->vals[s];
}

// A nested literal string still open during a string walk: where its "("
// stands and the nesting count just after it.
struct open_string {
    int64_t pos;
    int64_t level;
};

struct walker {
    const char *data;
    int64_t size;
    const int64_t *starts;
    int64_t count;
    int64_t *out;
    i64map string_end; // "(" position -> offset just past its ")", or -1
    i64map pending;    // depth -> first waiting start (list through next)
    int32_t *next;     // per start: the next start waiting on the same depth
    int64_t waiting;   // starts waiting in the current walk
    growable<open_string, int64_t, 256, growth::spare> stack;
    int64_t stack_max; // capacity past which the stack does not grow
};

// Bytes that end a run of ordinary bytes in a dictionary walk.
struct special_bytes {
    bool is[256];
};
constexpr special_bytes make_dict_special()
{
    special_bytes t{};
    t.is[(unsigned char)'<'] = t.is[(unsigned char)'>'] = t.is[(unsigned char)'('] = true;
    return t;
}
constexpr special_bytes dict_special = make_dict_special();

void push_open(walker *w, int64_t pos, int64_t level)
{
    if (w->stack.count == w->stack.capacity && w->stack.capacity >= w->stack_max)
        return; // too deep to remember: those strings are walked again
    (void)w->stack.push({pos, level}); // without memory, the same
}

// The walker's memo for the literal-string walk (lex.h): the end of every
// string it opens, nested ones included, is remembered by the position of
// its "(", and a string met again is jumped over.
struct string_memo {
    walker *w;
    int64_t known(int64_t open) const
    {
        const int64_t *end = map_find(&w->string_end, open);
        return end ? *end : literal_unknown;
    }
    void opened(int64_t open, int64_t level) { push_open(w, open, level); }
    void closed(int64_t after, int64_t level)
    {
        if (w->stack.count > 0 && w->stack.items[w->stack.count - 1].level == level + 1) {
            w->stack.count--;
            // A string that ends with the file leaves no byte to spare.
            map_put(&w->string_end, w->stack.items[w->stack.count].pos, after >= w->size ? -1 : after);
        }
    }
    void failed()
    {
        // Out of bytes inside the string: every string still open fails.
        for (const open_string &o : w->stack)
            map_put(&w->string_end, o.pos, -1);
        w->stack.count = 0;
    }
};

// The offset just past the literal string whose "(" is at p, as
// find_dict_close skips it (a string that does not end with a byte to spare
// gives -1). Every string opened inside it is remembered too.
int64_t string_after(walker *w, int64_t p)
{
    w->stack.count = 0;
    string_memo memo = {w};
    int64_t end = literal_walk(span{w->data, w->size}, p, memo);
    return end >= w->size ? -1 : end;
}

void wait_for(walker *w, int64_t idx, int64_t depth)
{
    int64_t *head = map_find(&w->pending, depth);
    if (!head) {
        head = map_put(&w->pending, depth, -1);
        if (!head) {
            // No room to wait: this start gets a walk of its own.
            w->out[idx] = find_dict_close({w->data, w->size}, w->starts[idx]);
            return;
        }
    }
    w->next[idx] = (int32_t)*head;
    *head = idx;
    w->out[idx] = waiting_mark;
    w->waiting++;
}

void settle_depth(walker *w, int64_t depth, int64_t close)
{
    int64_t *head = map_find(&w->pending, depth);
    if (!head)
        return;
    for (int64_t i = *head; i >= 0; i = w->next[i]) {
        w->out[i] = close;
        w->waiting--;
    }
    *head = -1;
}

// The walk ran out of bytes or met a "<" or ">" as the last byte: every
// start still waiting has no close. They all lie in [from, to).
void fail_waiting(walker *w, int64_t from, int64_t to)
{
    for (int64_t i = from; i < to; i++)
        if (w->out[i] == waiting_mark)
            w->out[i] = -1;
    w->waiting = 0;
}

// One walk from starts[k], answering every start it meets on a token
// boundary, until none of them is waiting any more.
void walk_from(walker *w, int64_t k)
{
    const unsigned char *u = (const unsigned char *)w->data;
    int64_t size = w->size;
    map_clear(&w->pending);
    w->waiting = 0;
    int64_t depth = 0;
    int64_t p = w->starts[k];
    wait_for(w, k, 0);
    if (w->waiting == 0)
        return;
    int64_t nx = k + 1;
    while (p < size) {
        unsigned char c = u[p];
        if (!dict_special.is[c]) {
            p++;
            continue;
        }
        if (c == '<') {
            while (nx < w->count && w->starts[nx] < p)
                nx++;
            if (nx < w->count && w->starts[nx] == p) {
                if (w->out[nx] == unknown)
                    wait_for(w, nx, depth);
                nx++;
            }
            if (p + 1 >= size)
                break;
            if (u[p + 1] == '<') {
                depth++;
                p += 2;
            } else {
                p++;
            }
        } else if (c == '>') {
            if (p + 1 >= size)
                break;
            if (u[p + 1] == '>') {
                depth--;
                settle_depth(w, depth, p);
                if (w->waiting == 0)
                    return;
                p += 2;
            } else {
                p++;
            }
        } else {
            p = string_after(w, p);
            if (p < 0)
                break;
        }
    }
    fail_waiting(w, k, nx);
}

} // namespace

void find_dict_closes(const char *data, int64_t size, const int64_t *starts, int64_t count,
                      int64_t *out)
{
    walker w;
    memset(&w, 0, sizeof w);
    w.data = data;
    w.size = size;
    w.starts = starts;
    w.count = count;
    w.out = out;
    // The string cache is bounded by the file size and the number of
    // starts, so that a file made of nothing but "(" cannot make it large;
    // past the bound strings are walked again, with the same results.
    w.string_end.max_entries = size / 64 + 4 * count + 4096;
    w.pending.max_entries = count + 1;
    w.stack_max = 1 << 20;
    w.next = count > 0 && count < INT32_MAX
                 ? (int32_t *)mem_malloc_spare(sizeof(int32_t) * (size_t)count)
                 : nullptr;
    for (int64_t i = 0; i < count; i++)
        out[i] = unknown;
    if (!w.next) {
        for (int64_t i = 0; i < count; i++)
            out[i] = find_dict_close({data, size}, starts[i]);
        return;
    }
    for (int64_t k = 0; k < count; k++) {
        if (out[k] != unknown)
            continue;
        // Most dictionaries close before the next start: a plain walk that
        // stops there answers this start alone, with no other start to wait
        // on. The plain walk gives up only by reaching its end early, so a
        // close it finds is the close over the whole file; when it finds
        // none the shared walk decides. The windows do not overlap, so these
        // first tries read each byte at most once.
        int64_t window_end = k + 1 < count ? starts[k + 1] : size;
        int64_t c = find_dict_close({data, window_end}, starts[k]);
        if (c >= 0)
            out[k] = c;
        else
            walk_from(&w, k);
    }
    map_free(&w.string_end);
    map_free(&w.pending);
    mem_free(w.next);
    w.stack.release();
}

} // namespace quarlen
