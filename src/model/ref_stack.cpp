#include "base/base.h"
#include "model/model.h"

namespace quarlen {

namespace {
// Grows *p (of *cap elements) to hold at least need elements, doubling.
bool grow(void **p, int64_t *cap, int64_t need, size_t elem)
{
    if (need <= *cap)
        return true;
    int64_t ncap = *cap ? *cap : 64;
    while (ncap < need)
        ncap *= 2;
    void *q = mem_realloc(*p, elem * (size_t)ncap);
    if (!q)
        return false;
    *p = q;
    *cap = ncap;
    return true;
}
} // namespace

bool ref_stack_reserve(ref_stack *st, int64_t n)
{
    return grow((void **)&st->nums, &st->nums_cap, st->nums_len + n, sizeof(int64_t));
}

bool ref_stack_open(ref_stack *st, int64_t count)
{
    if (!grow((void **)&st->frames, &st->frames_cap, st->depth + 1, sizeof(ref_frame)))
        return false;
    st->frames[st->depth++] = {st->nums_len, count, 0};
    st->nums_len += count;
    return true;
}

int64_t ref_stack_next(ref_stack *st, bool *was_empty)
{
    ref_frame *f = &st->frames[st->depth - 1];
    if (f->next < f->count)
        return st->nums[f->first + f->next++];
    *was_empty = f->count == 0;
    st->depth--;
    st->nums_len = f->first;
    return -1;
}

void ref_stack_free(ref_stack *st)
{
    mem_free(st->nums);
    mem_free(st->frames);
    st->nums = nullptr;
    st->frames = nullptr;
    st->nums_len = st->nums_cap = st->depth = st->frames_cap = 0;
}

} // namespace quarlen
