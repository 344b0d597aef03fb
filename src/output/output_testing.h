// What only the tests reach in the output layer: the reference form of the
// shared-bytes rule that the writer's one-pass check and sweep are held to,
// and the writer's walk over the numbers that have an object.
#ifndef QUARLEN_OUTPUT_OUTPUT_TESTING_H
#define QUARLEN_OUTPUT_OUTPUT_TESTING_H

#include "output/output.h"

namespace quarlen {

// shared_stretches, or with plain set the rule applied as it reads: every
// stretch compared with every one kept before it, without the check in
// table order (the result is then always a table, possibly all zero).
bool shared_stretches_with(const doc *d, const decisions &dec, bool plain,
                           mem_owner<unsigned char[]> *shared);

// The first number from n up to last whose pos is not 0, or last + 1:
// the writer's walk over the numbers that have an object, which passes
// over those without one several at a time.
int64_t next_present(const int32_t *pos, int64_t n, int64_t last);

} // namespace quarlen

#endif
