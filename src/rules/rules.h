// The rules shared by the scan and every sanitize mode: which names and
// kinds of object count as active content, and what each mode removes.
#ifndef QUARLEN_RULES_RULES_H
#define QUARLEN_RULES_RULES_H

#include <cstdint>

#include "model/model.h"

namespace quarlen {

// Mode bits of a sanitize run.
enum {
    MODE_JS = 1,
    MODE_ATTACHMENTS = 2,
    MODE_ACTIONS = 4,
    MODE_FORMS = 8,
    MODE_FULL = 15,
};

// Raw probe: 1 when the bytes "JavaScript", or else "JS", occur in
// text[0 .. len), with no boundary rule.
int probe_js(const char *text, int64_t len);

// 1 when the object's dictionary text names /JavaScript or /JS.
int obj_has_js(const doc *d, const obj_entry *entry);

// The annotation subtypes that scan and sanitize test for, in one pass:
// bit 0 /FileAttachment, bit 1 /Widget.
const name_keys *annot_subtype_keys();

} // namespace quarlen

#endif
