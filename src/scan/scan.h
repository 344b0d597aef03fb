// Risk scanning: fills the four results of a scan from a loaded document.
#ifndef QUARLEN_SCAN_SCAN_H
#define QUARLEN_SCAN_SCAN_H

#include <cstdint>

#include "base/base.h"

namespace quarlen {

struct doc;

struct scan_counts {
    int32_t javascript;     // flag
    int32_t embedded_files; // count
    int32_t auto_actions;   // count
    int32_t forms;          // flag
};

void scan_document(const doc *d, scan_counts *counts);

// Pairs of the embedded-files name tree at node n and below; marks visited
// nodes in tree_marks and referenced values in spec_marks (may be null).
int64_t count_name_tree_leaf_pairs(const doc *d, int64_t n, unsigned char *tree_marks,
                                   unsigned char *spec_marks);

// The same for a tree whose root is the dictionary text tree (an inline
// one): its pairs, and those of every node its /Kids reach.
int64_t count_inline_name_tree(const doc *d, span tree, unsigned char *tree_marks,
                               unsigned char *spec_marks);

// Counts the key and value pairs of the /Names array whose key's slash is
// at names_off in t, marking referenced values in spec_marks (may be
// null) when they are at most max_num.
int64_t count_name_pairs(span t, int64_t names_off, int64_t max_num, unsigned char *spec_marks);


} // namespace quarlen

#endif
