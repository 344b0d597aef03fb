// The allocator seam. In normal use these are the C allocator itself; the
// countdown lets the allocation-failure tests fail any chosen allocation.
#include <cstdlib>

#include "api/api.h"

namespace quarlen {

namespace {
long fail_countdown = 0; // 0: injection off
int fail_reached = 0;

// True when this allocation is the one chosen to fail.
bool should_fail()
{
    if (fail_countdown <= 0)
        return false;
    if (--fail_countdown > 0)
        return false;
    fail_reached = 1;
    return true;
}
} // namespace

void *mem_malloc(size_t n) { return should_fail() ? nullptr : malloc(n); }

void *mem_calloc(size_t count, size_t size)
{
    return should_fail() ? nullptr : calloc(count, size);
}

void *mem_realloc(void *p, size_t n)
{
    return should_fail() ? nullptr : realloc(p, n);
}

void mem_free(void *p) { free(p); }

void mem_fail_at(long n)
{
    fail_countdown = n > 0 ? n : 0;
    fail_reached = 0;
}

int mem_fail_reached() { return fail_reached; }

} // namespace quarlen
