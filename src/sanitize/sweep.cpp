// The object sweep: every object whose dictionary names a kind of content
// that the mode removes is marked to be written as an empty dictionary.
// Objects that an edit step stored a replacement for keep it, since the
// writer ranks a replacement above a blank.
#include <cstring>

#include "api/api.h"
#include "lex/lex.h"
#include "load/load.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

bool names(const char *text, int64_t len, const char *key)
{
    return find_name(text, len, 0, len, key) >= 0;
}

bool marked(const doc *d, int mode, const obj_entry *e, const char *t)
{
    int64_t len = (int64_t)strlen(t);
    if ((mode & MODE_ATTACHMENTS) &&
        (names(t, len, "Filespec") || names(t, len, "FileSpecification") ||
         names(t, len, "EmbeddedFile")))
        return true;
    if ((mode & MODE_FORMS) && (names(t, len, "Widget") || names(t, len, "AcroForm")))
        return true;
    // The catalog is edited, never emptied: it holds the page tree.
    if ((mode & MODE_JS) && e->num != d->root &&
        (names(t, len, "JavaScript") || names(t, len, "JS")))
        return true;
    return false;
}

} // namespace

void sweep_objects(const doc *d, int mode, unsigned char *blank)
{
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        char *t = get_obj_dict_text(d, e);
        if (!t)
            continue;
        if (e->num >= 1 && e->num <= d->max_num && marked(d, mode, e, t))
            blank[e->num] = 1;
        mem_free(t);
    }
}

} // namespace quarlen
