// "The first entry with number n" over a table that may hold one number
// several times: the table positions sorted by (number, position), searched
// by bisection. Used while the loader's table is still unsettled.
#ifndef QUARLEN_LOAD_NUMINDEX_H
#define QUARLEN_LOAD_NUMINDEX_H

#include <cstdint>

namespace quarlen {

struct objvec;
struct obj_entry;

struct numindex {
    int32_t *order; // positions sorted by (num, position); null: linear scans
    int32_t count;
};

void numindex_build(numindex *idx, const objvec *objs);
void numindex_free(numindex *idx);
const obj_entry *numindex_first(const numindex *idx, const objvec *objs, int64_t n);

} // namespace quarlen

#endif
