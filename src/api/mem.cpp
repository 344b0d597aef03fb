// The allocator seam. In normal use these are the C allocator itself; the
// countdown lets the allocation-failure tests fail any chosen allocation.
//
// Every failed allocation is counted, except those made through the
// *_spare forms, whose callers fall back to a way that gives the same
// result (an index or a memo skipped). A call that saw a counted failure
// has lost part of the document (an object the table could not hold, a
// dictionary that could not be copied), so the exports report it as a
// failure instead of handing back a result that may be wrong.
#include <cstdlib>

#include "api/api.h"

namespace quarlen {

namespace {
long fail_countdown = 0; // 0: injection off
int fail_reached = 0;
unsigned long failures = 0;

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

void *counted(void *p)
{
    if (!p)
        failures++;
    return p;
}
} // namespace

void *mem_malloc_spare(size_t n) { return should_fail() ? nullptr : malloc(n); }

void *mem_calloc_spare(size_t count, size_t size)
{
    return should_fail() ? nullptr : calloc(count, size);
}

void *mem_realloc_spare(void *p, size_t n) { return should_fail() ? nullptr : realloc(p, n); }

void *mem_malloc(size_t n) { return counted(mem_malloc_spare(n)); }

void *mem_calloc(size_t count, size_t size) { return counted(mem_calloc_spare(count, size)); }

void *mem_realloc(void *p, size_t n) { return counted(mem_realloc_spare(p, n)); }

void *mem_malloc_aligned(size_t n, size_t align)
{
    void *p = nullptr;
    if (should_fail() || posix_memalign(&p, align, n) != 0)
        p = nullptr;
    return counted(p);
}

void mem_free(void *p) { free(p); }

unsigned long mem_failures() { return failures; }

void mem_fail_at(long n)
{
    fail_countdown = n > 0 ? n : 0;
    fail_reached = 0;
}

int mem_fail_reached() { return fail_reached; }

} // namespace quarlen
