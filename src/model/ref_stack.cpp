// The explicit stack of a depth-first walk: both of its arrays grow as
// every growable array does, and a failed growth counts.
#include "base/base.h"
#include "model/model.h"

namespace quarlen {

bool ref_stack_reserve(ref_stack *st, int64_t n) { return st->nums.reserve(st->nums.count + n); }

bool ref_stack_open(ref_stack *st, int64_t count)
{
    if (!st->frames.push({st->nums.count, count, 0}))
        return false;
    st->nums.count += count;
    return true;
}

int64_t ref_stack_next(ref_stack *st, bool *was_empty)
{
    ref_frame *f = &st->frames.items[st->frames.count - 1];
    if (f->next < f->count)
        return st->nums.items[f->first + f->next++];
    *was_empty = f->count == 0;
    st->frames.count--;
    st->nums.count = f->first;
    return -1;
}

void ref_stack_free(ref_stack *st)
{
    st->nums.release();
    st->frames.release();
}

} // namespace quarlen
