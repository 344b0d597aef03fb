// Pruning: removes stream entries that never found their endobj and every
// entry whose header lies inside the data of another stream still in the
// table. A removed entry's slot is refilled with the table's last entry and
// tested again, so the order of removals shapes the result; both forms below
// follow that order exactly.
#include <algorithm>

#include "base/base.h"
#include "load/load.h"
#include "load/load_testing.h"

namespace quarlen {

namespace {

// A stream's data range [data_off, data_end) when it is not empty.
bool stream_range(const obj_entry *e, int64_t *a, int64_t *b)
{
    if (!e->has_stream || e->data_off < 0 || e->data_end <= e->data_off)
        return false;
    *a = e->data_off;
    *b = e->data_end;
    return true;
}

bool lost_stream(const obj_entry *e) { return e->has_stream && e->endobj_off < 0; }

// Removes entry i by moving the last entry into its slot.
void remove_at(objvec *objs, int32_t i)
{
    objs->items[i] = objs->items[objs->count - 1];
    objs->count--;
}

// Counts, for any position, how many of the stream ranges still in the
// table contain it: a Fenwick tree over the sorted range ends, +1 at each
// start and -1 at each end.
struct stab_counter {
    int64_t *coords; // sorted distinct range ends
    int64_t *tree;   // Fenwick sums, 1-based
    int64_t n;
};

int64_t coord_rank(const stab_counter *s, int64_t x) // coords <= x
{
    return std::upper_bound(s->coords, s->coords + s->n, x) - s->coords;
}

void stab_add(stab_counter *s, int64_t x, int64_t delta)
{
    for (int64_t i = coord_rank(s, x); i <= s->n; i += i & -i)
        s->tree[i] += delta;
}

int64_t stab_count(const stab_counter *s, int64_t x)
{
    int64_t sum = 0;
    for (int64_t i = coord_rank(s, x); i > 0; i -= i & -i)
        sum += s->tree[i];
    return sum;
}

void stab_range(stab_counter *s, const obj_entry *e, int64_t delta)
{
    int64_t a, b;
    if (stream_range(e, &a, &b)) {
        stab_add(s, a, delta);
        stab_add(s, b, -delta);
    }
}

bool stab_build(stab_counter *s, const objvec *objs)
{
    int64_t n = 0;
    s->coords = (int64_t *)mem_malloc_spare(sizeof(int64_t) * 2 * (size_t)(objs->count + 1));
    s->tree = nullptr;
    if (!s->coords)
        return false;
    // Entries that share one stream's data (headers whose dictionaries all
    // close at that stream) come one after another with the same range:
    // its ends are gathered once, since the coordinates are made distinct
    // below anyway, and the block is touched only as far as it is filled.
    for (int32_t i = 0; i < objs->count; i++) {
        int64_t a, b;
        if (stream_range(&objs->items[i], &a, &b) &&
            (n == 0 || s->coords[n - 2] != a || s->coords[n - 1] != b)) {
            s->coords[n++] = a;
            s->coords[n++] = b;
        }
    }
    std::sort(s->coords, s->coords + n);
    s->n = std::unique(s->coords, s->coords + n) - s->coords;
    s->tree = (int64_t *)mem_calloc_spare((size_t)s->n + 1, sizeof(int64_t));
    if (!s->tree) {
        mem_free(s->coords);
        return false;
    }
    for (int32_t i = 0; i < objs->count; i++)
        stab_range(s, &objs->items[i], 1);
    return true;
}

// Whether pruning keeps every entry, answered in one pass for the usual
// table: headers in ascending file order, no stream without endobj, and
// each header at or past the end of every data range before it. A range of
// a later entry starts after that entry's own header, so it cannot hold an
// earlier one; nothing is then contained, and nothing removed. False
// whenever that is not plain, and the full pruning decides.
bool keeps_everything(const objvec *objs)
{
    int64_t last_hdr = -1;
    int64_t reach = -1; // the furthest end of the data ranges so far
    for (int32_t i = 0; i < objs->count; i++) {
        const obj_entry *e = &objs->items[i];
        if (lost_stream(e) || e->hdr_off <= last_hdr || e->hdr_off < reach)
            return false;
        last_hdr = e->hdr_off;
        int64_t a, b;
        if (stream_range(e, &a, &b) && b > reach)
            reach = b;
    }
    return true;
}

} // namespace

void prune_objects_simple(doc *d)
{
    objvec *objs = &d->objs;
    int32_t i = 0;
    while (i < objs->count) {
        const obj_entry *e = &objs->items[i];
        bool drop = lost_stream(e);
        for (int32_t j = 0; !drop && j < objs->count; j++) {
            int64_t a, b;
            if (j != i && stream_range(&objs->items[j], &a, &b))
                drop = a <= e->hdr_off && e->hdr_off < b;
        }
        if (drop)
            remove_at(objs, i);
        else
            i++;
    }
}

void prune_objects(doc *d)
{
    if (keeps_everything(&d->objs))
        return;
    stab_counter s;
    if (!stab_build(&s, &d->objs)) {
        prune_objects_simple(d);
        return;
    }
    objvec *objs = &d->objs;
    int32_t i = 0;
    while (i < objs->count) {
        const obj_entry *e = &objs->items[i];
        // A stream's own range starts after its header, so counting every
        // range in the table never counts the entry's own.
        if (lost_stream(e) || stab_count(&s, e->hdr_off) > 0) {
            stab_range(&s, e, -1);
            remove_at(objs, i);
        } else {
            i++;
        }
    }
    mem_free(s.coords);
    mem_free(s.tree);
}

} // namespace quarlen
