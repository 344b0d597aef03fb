// The tests' hooks into the allocator seam; nothing in the pipeline uses
// them.
#ifndef QUARLEN_BASE_BASE_TESTING_H
#define QUARLEN_BASE_BASE_TESTING_H

namespace quarlen {

// After mem_fail_at(n) with n >= 1 the nth allocation from then on fails,
// and every later one succeeds again; 0 turns injection off.
// mem_fail_reached() tells whether the armed failure has happened.
void mem_fail_at(long n);
int mem_fail_reached();

} // namespace quarlen

#endif
