// The page edits' reference form, which the tests check the shortcuts
// against.
#ifndef QUARLEN_SANITIZE_SANITIZE_TESTING_H
#define QUARLEN_SANITIZE_SANITIZE_TESTING_H

#include "sanitize/sanitize.h"

namespace quarlen {

// edit_pages; with plain set, a page listed several times is edited at
// every listing and every annotation's text is copied and edited (the
// reference for editing a page once and copying only the annotations that
// change).
void edit_pages_with(const doc *d, int mode, char **repl_text, unsigned char *blank, bool plain);

} // namespace quarlen

#endif
