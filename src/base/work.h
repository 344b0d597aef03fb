// Work counters: how much each stage did on the last documents, counted in
// units that do not depend on the machine (bytes stepped, texts copied,
// bytes decoded, numbers pushed, bytes written). Tests assert that each count
// stays within a stated constant times the input's size, so a shape of input
// that makes a stage re-read what it has read fails a test exactly, never by
// a timer on a busy machine.
//
// A stage adds once per walk or copy, never per byte, so the counters cost
// nothing measurable. They are process-wide like the error text, and read
// only by the tests (base_testing.h names them for that purpose).
#ifndef QUARLEN_BASE_WORK_H
#define QUARLEN_BASE_WORK_H

#include <cstdint>

namespace quarlen {

enum work_kind {
    work_bytes_stepped,  // bytes a walk or search looked at
    work_texts_copied,   // texts copied out of the file (dictionaries, pages)
    work_bytes_copied,   // the bytes of those copies
    work_bytes_decoded,  // bytes a filter chain produced
    work_numbers_pushed, // object numbers queued by the tree walks
    work_bytes_written,  // bytes the writer emitted
    work_kinds
};

extern uint64_t g_work[work_kinds];

inline void work_add(work_kind k, uint64_t n) { g_work[k] += n; }

// The name of a counter, for test messages.
const char *work_name(work_kind k);

// Sets every counter to zero (the tests, before a measured call).
void work_reset();

} // namespace quarlen

#endif
