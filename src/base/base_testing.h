// The tests' hooks into the allocator seam; nothing in the pipeline uses
// them.
#ifndef QUARLEN_BASE_BASE_TESTING_H
#define QUARLEN_BASE_BASE_TESTING_H

namespace quarlen {

// After mem_fail_at(n) with n >= 1 the nth allocation from then on fails,
// and every later one succeeds again; 0 turns injection off.
// mem_fail_reached() tells whether the armed failure has happened.
void mem_fail_at(long n);
bool mem_fail_reached();

// With tracking on, the seam adds up the bytes of the blocks it hands out
// (as the C allocator sizes them) less those given back, and remembers
// the most that were out at once since mem_track_start: the memory tests
// hold a call's peak to a bound exactly, as no resident-size reading on a
// busy machine can. Blocks from before the start that are freed after it
// count against the total, so a test starts it with nothing of its own out.
void mem_track_start();
void mem_track_stop();
long long mem_track_peak();

} // namespace quarlen

#endif
