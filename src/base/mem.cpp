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
#include <malloc.h>
#include <sys/mman.h>

#include "base/base.h"
#include "base/base_testing.h"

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

namespace {
bool tracking = false;
long long live = 0, peak = 0;

void *tracked(void *p)
{
    if (tracking && p) {
        live += (long long)malloc_usable_size(p);
        if (live > peak)
            peak = live;
    }
    return p;
}

void untrack(void *p)
{
    if (tracking && p)
        live -= (long long)malloc_usable_size(p);
}
} // namespace

void mem_track_start()
{
    tracking = true;
    live = peak = 0;
}

void mem_track_stop() { tracking = false; }

long long mem_track_peak() { return peak; }

void *mem_malloc_spare(size_t n) { return should_fail() ? nullptr : tracked(malloc(n)); }

void *mem_calloc_spare(size_t count, size_t size)
{
    return should_fail() ? nullptr : tracked(calloc(count, size));
}

void *mem_realloc_spare(void *p, size_t n)
{
    if (should_fail())
        return nullptr;
    const long long old = tracking && p ? (long long)malloc_usable_size(p) : 0;
    void *q = realloc(p, n);
    if (q && tracking) {
        tracked(q); // a moved block stood beside its old copy for a moment
        live -= old;
    }
    return q;
}

void *mem_malloc(size_t n) { return counted(mem_malloc_spare(n)); }

void *mem_calloc(size_t count, size_t size) { return counted(mem_calloc_spare(count, size)); }

void *mem_realloc(void *p, size_t n) { return counted(mem_realloc_spare(p, n)); }

namespace {
// A large block is faulted in one small page at a time, each page zeroed
// and mapped on its own. Huge pages make that hundreds of times fewer
// faults, and the kernel grants them only where it is asked to. The block
// is made to start on a huge-page boundary: one that merely contains whole
// huge pages got them far less often in our measurements (a 200 MB read
// took three times as long). The advice is only advice: when it is refused
// the block is the same.
const size_t huge_page = (size_t)2 << 20;

void *huge_block(size_t n)
{
    if (n < 2 * huge_page)
        return malloc(n);
    void *p = nullptr;
    if (posix_memalign(&p, huge_page, n) != 0)
        return nullptr;
    (void)madvise(p, n & ~(huge_page - 1), MADV_HUGEPAGE);
    return p;
}
} // namespace

void *mem_malloc_huge_spare(size_t n) { return should_fail() ? nullptr : tracked(huge_block(n)); }

void *mem_malloc_huge(size_t n) { return counted(mem_malloc_huge_spare(n)); }

void mem_free(void *p)
{
    untrack(p);
    free(p);
}

unsigned long mem_failures() { return failures; }

void mem_fail_at(long n)
{
    fail_countdown = n > 0 ? n : 0;
    fail_reached = 0;
}

bool mem_fail_reached() { return fail_reached; }

} // namespace quarlen
