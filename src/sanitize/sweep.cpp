// The object sweep: every object whose dictionary names a kind of content
// that the mode removes is marked to be written as an empty dictionary.
// Objects that an edit step stored a replacement for keep it, since the
// writer ranks a replacement above a blank.
#include <cstring>

#include "base/base.h"
#include "rules/rules.h"
#include "lex/lex.h"
#include "model/model.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// The names the sweep looks for, and which mode each belongs to.
const char *const sweep_keys[] = {
    "Filespec", "FileSpecification", "EmbeddedFile", // attachments
    "Widget",   "AcroForm",                          // forms
    "JavaScript", "JS",                              // JavaScript
};
const int sweep_key_count = 7;
const uint32_t attachment_keys = 0x07;
const uint32_t form_keys = 0x18;
const uint32_t js_keys = 0x60;

// The keys that matter for the mode.
uint32_t wanted_keys(int mode)
{
    uint32_t keys = 0;
    if (mode & MODE_ATTACHMENTS)
        keys |= attachment_keys;
    if (mode & MODE_FORMS)
        keys |= form_keys;
    if (mode & MODE_JS)
        keys |= js_keys;
    return keys;
}

bool marked(const doc *d, int mode, const obj_entry *e, uint32_t found)
{
    if ((mode & MODE_ATTACHMENTS) && (found & attachment_keys))
        return true;
    if ((mode & MODE_FORMS) && (found & form_keys))
        return true;
    // The catalog is edited, never emptied: it holds the page tree.
    if ((mode & MODE_JS) && e->num != d->root && (found & js_keys))
        return true;
    return false;
}

} // namespace

void sweep_objects(const doc *d, int mode, unsigned char *blank)
{
    if (!wanted_keys(mode))
        return;
    // The names each object's dictionary holds, found from its bytes: no
    // text is copied unless its dictionary's close is not known.
    name_finder nf;
    name_finder_init(&nf, d, sweep_keys, sweep_key_count);
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        if (e->num < 1 || e->num > d->max_num)
            continue;
        uint32_t found;
        if (!obj_names(&nf, d, e, &found))
            continue;
        if (marked(d, mode, e, found))
            blank[e->num] = 1;
    }
    name_finder_free(&nf);
}

} // namespace quarlen
