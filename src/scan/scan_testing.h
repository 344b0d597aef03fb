// The scan's reference form, which the tests check its shortcuts against.
#ifndef QUARLEN_SCAN_SCAN_TESTING_H
#define QUARLEN_SCAN_SCAN_TESTING_H

#include "scan/scan.h"

namespace quarlen {

// scan_document; with plain set, a page listed several times is read at
// every listing and every annotation's text is copied (the reference for
// the shortcuts that read a page once and an annotation in place).
void scan_document_with(const doc *d, scan_counts *counts, bool plain, findings *f = nullptr);

} // namespace quarlen

#endif
