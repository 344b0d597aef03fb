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
void edit_pages_with(const doc *d, int mode, decisions *dec, bool plain);

// A fault laid over a run's decisions once they are made, so that the
// tests of the read-back check get outputs that break what the run
// promises, as a fault in the edits or the writer would: the catalog
// written as "<< >>" or as null, every page written as null, the node the
// catalog's /Pages names written as "<< >>" (which the walk then reads as
// a page of its own, in place of those it held), every edit
// undone (the input's active content written as it stands), an object
// naming /Encrypt (a copy that no longer opens). One run at a time, as
// the error text is; damage_none is the default.
enum decided_damage {
    damage_none,
    damage_catalog_empty,
    damage_catalog_null,
    damage_pages_null,
    damage_pages_root_empty,
    damage_edits_undone,
    damage_encrypt_named,
};
void sanitize_damage_for_testing(decided_damage what);

} // namespace quarlen

#endif
