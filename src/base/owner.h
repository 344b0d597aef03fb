// Owners for what comes from the allocator seam, so that a block is freed
// on every way out of the scope that holds it instead of by a mem_free
// written before each return. They are std::unique_ptr with a deleter that
// calls mem_free: no exception is involved, and a null owner frees nothing.
#ifndef QUARLEN_BASE_OWNER_H
#define QUARLEN_BASE_OWNER_H

#include <memory>

#include "base/base.h"

namespace quarlen {

struct mem_deleter {
    void operator()(void *p) const { mem_free(p); }
};

// mem_owner<char> for a text, mem_owner<T[]> for an array of T (indexable):
//     mem_owner<int64_t[]> nums((int64_t *)mem_malloc(sizeof(int64_t) * n));
//     if (!nums) return;
template <class T>
using mem_owner = std::unique_ptr<T, mem_deleter>;

} // namespace quarlen

#endif
