// The base every layer stands on: the error text and the allocator seam.
// It knows nothing of PDF. Beside this header:
//   base/growable.h  the one growable array over the seam (counted or spare)
//   base/owner.h     mem_owner, which frees a block of the seam at scope exit
//   base/base_testing.h  the tests' hooks into the seam
//   base/work.h      work counters the tests hold to a bound per input byte
#ifndef QUARLEN_BASE_BASE_H
#define QUARLEN_BASE_BASE_H

#include <cstddef>
#include <cstdint>

namespace quarlen {

// A run of bytes: p[0 .. n), not NUL-terminated, only read. A null p (with n
// 0) is the answer "no such bytes". Every byte search of the library takes
// its range as one of these, so that a range's length always travels with
// its start.
struct span {
    const char *p;
    int64_t n;
};

inline bool span_ok(span s) { return s.p != nullptr; }
// The first n bytes of s: n is clamped to [0, s.n], so a limit beyond the
// range, or a negative one, never widens it.
inline span span_first(span s, int64_t n)
{
    return {s.p, n < 0 ? 0 : n < s.n ? n : s.n};
}
// The bytes of s from offset from on (from clamped to [0, s.n]).
inline span span_from(span s, int64_t from)
{
    if (from < 0)
        from = 0;
    if (from > s.n)
        from = s.n;
    return {s.p + from, s.n - from};
}

// Formats a message into the error buffer (at most 1023 bytes and a NUL),
// replacing what was there. The only way any part of the library reports a
// failure.
void set_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The error text itself, read by the exports.
extern char g_err[1024];

// The standard allocator, behind one seam so that tests can make the Nth
// allocation fail. Every table and text of the library comes from here.
void *mem_malloc(size_t n);
void *mem_calloc(size_t count, size_t size);
void *mem_realloc(void *p, size_t n);
void mem_free(void *p);

// mem_malloc for a large block that is about to be filled: from 4 MiB on,
// it starts on a 2 MiB boundary and the kernel is asked to back it with
// huge pages, which makes faulting it in several times cheaper. Freed,
// grown and shrunk like any other block.
void *mem_malloc_huge(size_t n);
void *mem_malloc_huge_spare(size_t n);

// The same for allocations whose failure changes no result, because the
// caller then falls back to a slower way with the same outcome (indexes,
// memo tables, size estimates).
void *mem_malloc_spare(size_t n);
void *mem_calloc_spare(size_t count, size_t size);
void *mem_realloc_spare(void *p, size_t n);

// How many allocations (spare ones excepted) have failed since the library
// was loaded. A call compares it before and after: a difference means part
// of the document was lost, and the call fails with "out of memory".
unsigned long mem_failures();

} // namespace quarlen

#endif
