#include "load/closes.h"

#include <cstring>
#include <algorithm>
#include <utility>

#include "base/base.h"
#include "base/growable.h"
#include "base/owner.h"
#include "base/work.h"
#include "lex/lex.h"
#include "load/i64map.h"
#include "load/pos_heap.h"

namespace quarlen {

namespace {

const int64_t unknown = -2;
const int64_t waiting_mark = -3; // met by the current walk, close not yet seen
const int64_t short_string = 16;  // strings shorter than this are not remembered

// A nested literal string still open during a string walk: where its "("
// stands and the nesting count just after it.
struct open_string {
    int64_t pos;
    int64_t level;
};

// One walk in progress: where its next token starts, the depth it has
// counted, and the starts waiting on it, by the depth that closes each.
// A waiting list is packed into its map value as (tail << 32 | head).
struct thread {
    int64_t pos;
    int64_t depth;
    int64_t waiting;
    i64map pending;
};

const int64_t no_list = -1;

int32_t list_head(int64_t v) { return (int32_t)(uint32_t)(v & 0xffffffff); }
int32_t list_tail(int64_t v) { return (int32_t)(v >> 32); }
int64_t list_of(int32_t head, int32_t tail)
{
    return (int64_t)((uint64_t)(uint32_t)tail << 32 | (uint32_t)head);
}

struct walker {
    const char *data;
    int64_t size;
    const int64_t *starts;
    int64_t count;
    int64_t *out;
    i64map string_end; // "(" position -> offset just past its ")", or -1
    // Strings that run out of bytes, by the position of their "(", in
    // ascending order: a walk that fails leaves every string it still has
    // open failing, often a long run of "(", and a list appended in order
    // holds them for far less than the map. failed_at is where the last
    // look-up stopped, since walks look up in the order of the bytes.
    growable<int64_t, int64_t, 256, growth::spare> failed_opens;
    int64_t failed_at;
    int32_t *next;     // per start: the next start waiting on the same depth
    growable<open_string, int64_t, 256, growth::spare> stack;
    int64_t stack_max; // capacity past which the stack does not grow
    // The walks in progress: a pool with a free list, and a heap of the
    // live ones ordered by where their next token starts.
    growable<thread, int32_t, 16, growth::spare> pool;
    growable<int32_t, int32_t, 16, growth::spare> free_ids;
    pos_heap heap;
    bool lost;        // a table could not grow: the rest is searched plainly
    uint64_t stepped; // bytes the walks moved over, for the work counter
    // The hex string ends: the last search for a ">" (from hex_from, found
    // at hex_gt) answers every later one that starts in between, and no
    // search that starts past the file's last ">" (last_gt, -1 for none;
    // -2 not yet looked for) finds one.
    int64_t hex_from, hex_gt, last_gt;
};

// Bytes that end a run of ordinary bytes in a dictionary walk.
struct special_bytes {
    bool is[256];
};
constexpr special_bytes make_dict_special()
{
    special_bytes t{};
    t.is[(unsigned char)'<'] = t.is[(unsigned char)'>'] = t.is[(unsigned char)'('] = true;
    t.is[(unsigned char)'%'] = true;
    return t;
}
constexpr special_bytes dict_special = make_dict_special();

void push_open(walker *w, int64_t pos, int64_t level)
{
    if (w->stack.count == w->stack.capacity && w->stack.capacity >= w->stack_max)
        return; // too deep to remember: those strings are walked again
    (void)w->stack.push({pos, level}); // without memory, the same
}

// Whether the string whose "(" is at open is in the list of those that run
// out of bytes. Walks ask in the order of the bytes, so the search starts
// where the last one stopped and usually ends there.
bool failed_open(walker *w, int64_t open)
{
    const int64_t *f = w->failed_opens.items;
    const int64_t n = w->failed_opens.count;
    if (n == 0 || open < f[0] || open > f[n - 1])
        return false;
    // The last entry at or before open: where the last search stopped, or
    // the one after it, or else found by halving.
    int64_t i = w->failed_at;
    if (i < n && f[i] <= open && i + 1 < n && f[i + 1] <= open)
        i++;
    if (!(i < n && f[i] <= open && (i + 1 == n || f[i + 1] > open)))
        i = std::upper_bound(f, f + n, open) - f - 1; // f[0] <= open: i >= 0
    w->failed_at = i;
    return f[i] == open;
}

// The walker's memo for the literal-string walk (lex.h): the end of every
// string it opens, nested ones included, is remembered by the position of
// its "(", and a string met again is jumped over.
struct string_memo {
    walker *w;
    int64_t jumped; // bytes passed over by remembered strings, not read
    int64_t known(int64_t open)
    {
        const int64_t *end = map_find(&w->string_end, open);
        if (!end)
            return failed_open(w, open) ? -1 : literal_unknown;
        if (*end > open)
            jumped += *end - open;
        return *end;
    }
    void opened(int64_t open, int64_t level) { push_open(w, open, level); }
    void closed(int64_t after, int64_t level)
    {
        if (w->stack.count > 0 && w->stack.items[w->stack.count - 1].level == level + 1) {
            w->stack.count--;
            int64_t open = w->stack.items[w->stack.count].pos;
            // A short string costs no more to walk again than to look up,
            // and a file of "(a)" would otherwise fill the map with them.
            if (after - open < short_string)
                return;
            // A string that ends with the file leaves no byte to spare.
            map_put(&w->string_end, open, after >= w->size ? -1 : after);
        }
    }
    void failed()
    {
        // Out of bytes inside the string: every string still open fails.
        // The stack holds them in ascending order; the list takes them when
        // they all come after what it holds, the map otherwise.
        int64_t i = 0;
        const int64_t n = w->stack.count;
        if (n > 0 && (w->failed_opens.count == 0 ||
                      w->stack.items[0].pos > w->failed_opens.items[w->failed_opens.count - 1]))
            while (i < n && w->failed_opens.push(w->stack.items[i].pos))
                i++;
        for (; i < n; i++)
            map_put(&w->string_end, w->stack.items[i].pos, -1);
        w->stack.count = 0;
    }
};

// The offset just past the literal string whose "(" is at p, as
// find_dict_close skips it (a string that does not end with a byte to spare
// gives -1). Every string opened inside it is remembered too.
int64_t string_after(walker *w, int64_t p)
{
    w->stack.count = 0;
    string_memo memo = {w, 0};
    int64_t end = literal_walk(span{w->data, w->size}, p, memo);
    // What the walk read: up to where it stopped, less the jumps.
    int64_t reached = end >= 0 ? end : w->size;
    w->stepped += (uint64_t)std::max<int64_t>(reached - p - memo.jumped, 1);
    return end >= w->size ? -1 : end;
}

// The offset just past the hex string whose "<" is at p, or -1 when no ">"
// ends it. Walks meet the same hex strings again (a start inside one begins
// a walk of its own, which runs into the same ">"), so the last answer is
// kept; and a "<" past the last ">" of the file, however many there are,
// costs nothing to answer.
int64_t hex_after(walker *w, int64_t p)
{
    const int64_t from = p + 1;
    if (w->last_gt == -2) {
        const char *q = w->data + w->size;
        while (q > w->data && q[-1] != '>')
            q--;
        w->last_gt = q > w->data ? q - 1 - w->data : -1;
        w->stepped += (uint64_t)(w->size - (w->last_gt + 1));
    }
    if (from > w->last_gt)
        return -1;
    if (!(from >= w->hex_from && from <= w->hex_gt)) {
        // A ">" lies at or after from: the one at last_gt at the latest.
        const void *gt = memchr(w->data + from, '>', (size_t)(w->last_gt + 1 - from));
        w->hex_from = from;
        w->hex_gt = (const char *)gt - w->data;
        w->stepped += (uint64_t)(w->hex_gt + 1 - from);
    }
    return w->hex_gt + 1;
}

// ---- the heap of walks (pos_heap.h), by the position of their next token --

int64_t pos_of(const walker *w, int32_t id) { return w->pool.items[id].pos; }

// Into the heap; a walk that cannot wait there leaves the rest to the
// plain search.
void push_walk(walker *w, int32_t id)
{
    if (!heap_push(&w->heap, id, pos_of(w, id)))
        w->lost = true;
}

// ---- the walks -----------------------------------------------------------

// A new walk at pos, or -1 without memory. A slot given back keeps its
// map, emptied, so that a file of many short walks does not allocate one
// for each.
int32_t thread_new(walker *w, int64_t pos)
{
    int32_t id;
    if (w->free_ids.count > 0) {
        id = w->free_ids.items[--w->free_ids.count];
    } else {
        thread t;
        memset(&t, 0, sizeof t);
        t.pending.max_entries = w->count + 1;
        t.pending.first_cap = 8;
        if (!w->pool.push(t))
            return -1;
        id = w->pool.count - 1;
    }
    thread *t = &w->pool.items[id];
    t->pos = pos;
    t->depth = 0;
    t->waiting = 0;
    return id;
}

void thread_end(walker *w, int32_t id)
{
    map_clear(&w->pool.items[id].pending);
    if (!w->free_ids.push(id))
        map_free(&w->pool.items[id].pending); // the slot stays unused
}

// Adds start idx to a waiting list, or answers it on its own when the list
// cannot be held.
void list_add(walker *w, thread *t, int64_t depth, int32_t idx)
{
    int64_t *slot = map_find_or_add(&t->pending, depth, no_list);
    if (!slot) {
        w->out[idx] = find_dict_close({w->data, w->size}, w->starts[idx]);
        return;
    }
    w->next[idx] = -1;
    if (*slot == no_list)
        *slot = list_of(idx, idx);
    else {
        w->next[list_tail(*slot)] = idx;
        *slot = list_of(list_head(*slot), idx);
    }
    w->out[idx] = waiting_mark;
    t->waiting++;
}

// Every start waiting on depth gets close.
void settle_depth(walker *w, thread *t, int64_t depth, int64_t close)
{
    int64_t *slot = map_find(&t->pending, depth);
    if (!slot || *slot == no_list)
        return;
    for (int32_t i = list_head(*slot); i >= 0; i = w->next[i]) {
        w->out[i] = close;
        t->waiting--;
    }
    *slot = no_list;
}

// The walk ran out of bytes or met a "<" or ">" as the last byte: every
// start still waiting on it has no close.
void fail_all(walker *w, thread *t)
{
    for (int64_t s = 0; s < t->pending.cap; s++) {
        const map_slot &sl = t->pending.slots[s];
        if (stamp_of(sl) != t->pending.gen || sl.val == no_list)
            continue;
        for (int32_t i = list_head(sl.val); i >= 0; i = w->next[i])
            w->out[i] = -1;
    }
    t->waiting = 0;
}

// Two walks stand on the same token boundary, so they go on in step from
// here, their depths differing by a constant: the one with fewer waiting
// depths hands them to the other. Returns the walk that goes on.
int32_t thread_merge(walker *w, int32_t a, int32_t b)
{
    thread *ta = &w->pool.items[a], *tb = &w->pool.items[b];
    if (ta->pending.used < tb->pending.used) {
        std::swap(a, b);
        std::swap(ta, tb);
    }
    int64_t shift = ta->depth - tb->depth;
    const i64map &from = tb->pending;
    for (int64_t s = 0; s < from.cap; s++) {
        const map_slot &sl = from.slots[s];
        if (stamp_of(sl) != from.gen || sl.val == no_list)
            continue;
        int64_t key = key_of(sl) + shift;
        int64_t *slot = map_find_or_add(&ta->pending, key, no_list);
        if (!slot) {
            for (int32_t i = list_head(sl.val); i >= 0; i = w->next[i])
                w->out[i] = find_dict_close({w->data, w->size}, w->starts[i]);
            continue;
        }
        if (*slot == no_list)
            *slot = sl.val;
        else {
            w->next[list_tail(*slot)] = list_head(sl.val);
            *slot = list_of(list_head(*slot), list_tail(sl.val));
        }
    }
    ta->waiting += tb->waiting;
    thread_end(w, b);
    return a;
}

// Steps walk id over tokens until its next token starts at or past limit,
// or nothing waits on it any more. False when the walk is over.
bool thread_run(walker *w, int32_t id, int64_t limit)
{
    thread *t = &w->pool.items[id];
    const unsigned char *u = (const unsigned char *)w->data;
    const int64_t size = w->size;
    int64_t p = t->pos;
    int64_t read = 0; // bytes read outside strings (string_after counts its own)
    bool alive = true;
    while (p < limit) {
        if (p >= size) {
            alive = false;
            break;
        }
        unsigned char c = u[p];
        if (!dict_special.is[c]) {
            // Every byte of an ordinary run is a token boundary, so the run
            // stops at the limit, where another walk or a start may stand.
            // Short runs, the usual ones between a dictionary's tokens, are
            // stepped here; a long one is searched for its end.
            int64_t end = limit < size ? limit : size;
            int64_t q = p + 1;
            int64_t near = q + 16 < end ? q + 16 : end;
            while (q < near && !dict_special.is[u[q]])
                q++;
            if (q == near && q < end)
                q = find_any4(span{w->data, size}, q, '<', '>', '(', '%');
            q = q < limit ? q : limit;
            read += q - p;
            p = q;
            continue;
        }
        if (c == '<' || c == '>') {
            read += 2;
            if (p + 1 >= size) {
                alive = false;
                break;
            }
            if (u[p + 1] != c) {
                if (c == '>') {
                    p++;
                    continue;
                }
                // A hex string: like a string or a comment, it hides what
                // stands in it, a "(" or the starts of other walks.
                p = hex_after(w, p);
                if (p < 0) {
                    p = size;
                    alive = false;
                    break;
                }
                continue;
            }
            if (c == '<') {
                t->depth++;
            } else {
                t->depth--;
                settle_depth(w, t, t->depth, p);
                if (t->waiting == 0) {
                    p += 2;
                    alive = false;
                    break;
                }
            }
            p += 2;
        } else if (c == '%') {
            // A comment, like a string, hides the starts inside it.
            int64_t q = comment_end(span{w->data, size}, p);
            read += q - p;
            p = q;
        } else {
            read++;
            p = string_after(w, p);
            if (p < 0) {
                p = size;
                alive = false;
                break;
            }
        }
    }
    w->stepped += (uint64_t)read;
    t->pos = p;
    if (!alive)
        fail_all(w, t);
    return alive;
}

// Most dictionaries close before the next start: a plain walk that stops
// there answers start si alone. It gives up only by reaching its end
// early, so a close it finds is the close over the whole file; when it
// finds none a walk decides. The windows do not overlap, so these tries
// read each byte at most once.
inline bool window_try(walker *w, int64_t si)
{
    int64_t from = w->starts[si];
    int64_t window_end = si + 1 < w->count ? w->starts[si + 1] : w->size;
    int64_t c = find_dict_close({w->data, window_end}, from);
    w->stepped += (uint64_t)((c >= 0 ? c + 2 : window_end) - from);
    if (c < 0)
        return false;
    w->out[si] = c;
    return true;
}

// A walk of its own for start si, which no walk stands on.
void walk_start(walker *w, int64_t si)
{
    int32_t id = thread_new(w, w->starts[si]);
    if (id < 0) {
        w->lost = true;
        return;
    }
    list_add(w, &w->pool.items[id], 0, (int32_t)si);
    if (w->pool.items[id].waiting == 0)
        thread_end(w, id);
    else
        push_walk(w, id);
}

// All the walks at once, in the order of where they stand: a start that
// no walk lands on, and whose own window does not close it, begins a walk
// of its own, and walks that land on the same boundary become one, so no
// stretch of bytes is walked twice by walks in step.
void sweep(walker *w)
{
    int64_t si = 0;
    while (!w->lost) {
        int64_t m = heap_min(&w->heap);
        if (m == INT64_MAX) {
            // No walk under way: the plain tries, until one fails.
            while (si < w->count && (w->out[si] != unknown || window_try(w, si)))
                si++;
            if (si >= w->count)
                return;
            walk_start(w, si++);
            continue;
        }
        while (si < w->count && w->out[si] != unknown)
            si++;
        int64_t s = si < w->count ? w->starts[si] : INT64_MAX;
        if (s == m) {
            // A walk stands on this start: it waits on that walk, whose
            // place in the heap does not change.
            thread *t = &w->pool.items[heap_top(&w->heap)];
            list_add(w, t, t->depth, (int32_t)si);
            si++;
            continue;
        }
        if (s < m) {
            if (!window_try(w, si))
                walk_start(w, si);
            si++;
            continue;
        }
        int32_t id = heap_pop(&w->heap);
        while (heap_size(&w->heap) > 0 && heap_min(&w->heap) == pos_of(w, id))
            id = thread_merge(w, id, heap_pop(&w->heap));
        int64_t limit = s < heap_min(&w->heap) ? s : heap_min(&w->heap);
        if (thread_run(w, id, limit))
            push_walk(w, id);
        else
            thread_end(w, id);
    }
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
    w.stack_max = 1 << 20;
    w.hex_from = INT64_MAX; // nothing searched yet
    w.hex_gt = -1;
    w.last_gt = -2;
    w.next = count > 0 && count < INT32_MAX
                 ? (int32_t *)mem_malloc_spare(sizeof(int32_t) * (size_t)count)
                 : nullptr;
    for (int64_t i = 0; i < count; i++)
        out[i] = unknown;
    // Walk depths and their shifts stay within twice the file's length of
    // 0, and the maps' keys hold 48 bits; no file held in memory comes near
    // the bound, but one that did would be searched start by start.
    if (w.next && size < key_limit / 4)
        sweep(&w);
    work_add(work_bytes_stepped, w.stepped);
    // Without memory for the walks' tables, whatever they left open is
    // searched start by start, with the same results.
    for (int64_t i = 0; i < count; i++)
        if (out[i] == unknown || out[i] == waiting_mark)
            out[i] = find_dict_close({data, size}, starts[i]);
    for (int32_t i = 0; i < w.pool.count; i++)
        map_free(&w.pool.items[i].pending);
    w.pool.release();
    w.free_ids.release();
    w.heap.h.release();
    map_free(&w.string_end);
    w.failed_opens.release();
    mem_free(w.next);
    w.stack.release();
}

} // namespace quarlen
