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

// The bytes the object's dictionary text is copied from, or none. The text
// is these bytes with NUL rewritten as a space or as the four characters
// of its escape; none of the keys holds a space, a backslash or a digit,
// and all three end a name, so a key the text names stands in these bytes
// too. An object whose bytes name no wanted key needs no copy at all.
bool raw_range(const doc *d, const obj_entry *e, const char **p, int64_t *n)
{
    if (e->in_objstm) {
        *p = e->text;
        *n = e->text ? e->text_len : 0;
        return *n > 0;
    }
    if (e->dict_off < 0 || e->dict_off >= d->size)
        return false;
    int64_t limit = e->stream_kw_off > 0 ? e->stream_kw_off
                    : e->endobj_off > 0  ? e->endobj_off
                                         : d->size;
    if (limit > d->size)
        limit = d->size;
    // With the close known, the text is exactly the bytes up to it, or
    // there is none: then a dictionary that never closes costs nothing,
    // where the bytes up to a far endobj would be read once per object.
    if (e->dict_close == dict_never_closes)
        return false;
    if (e->dict_close > e->dict_off) {
        if (e->dict_close + 2 > limit)
            return false;
        limit = e->dict_close + 2;
    }
    *p = d->data + e->dict_off;
    *n = limit - e->dict_off;
    return *n > 0;
}

bool marked(const doc *d, int mode, const obj_entry *e, const char *t)
{
    uint32_t found = names_found(t, (int64_t)strlen(t), sweep_keys, sweep_key_count);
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

uint32_t names_found(const char *text, int64_t len, const char *const *keys, int count)
{
    size_t key_len[32];
    for (int k = 0; k < count; k++)
        key_len[k] = strlen(keys[k]);
    uint32_t all = count >= 32 ? 0xffffffffu : (1u << count) - 1;
    uint32_t found = 0;
    const char *p = text;
    const char *end = text + len;
    while (found != all && p < end) {
        const char *slash = (const char *)memchr(p, '/', (size_t)(end - p));
        if (!slash)
            break;
        const char *name = slash + 1;
        size_t room = (size_t)(end - name);
        for (int k = 0; k < count; k++) {
            size_t n = key_len[k];
            if ((found >> k & 1) || n > room || (n > 0 && name[0] != keys[k][0]) ||
                memcmp(name, keys[k], n) != 0)
                continue;
            // The name boundary: the key ends the text or is followed by a
            // byte that cannot continue a name.
            if (n == room || !is_name_char((unsigned char)name[n]))
                found |= 1u << k;
        }
        p = name;
    }
    return found;
}

void sweep_objects(const doc *d, int mode, unsigned char *blank)
{
    uint32_t wanted = wanted_keys(mode);
    if (!wanted)
        return;
    for (int32_t i = 0; i < d->objs.count; i++) {
        const obj_entry *e = &d->objs.items[i];
        if (e->num < 1 || e->num > d->max_num)
            continue;
        const char *raw;
        int64_t raw_len;
        if (!raw_range(d, e, &raw, &raw_len) ||
            !(names_found(raw, raw_len, sweep_keys, sweep_key_count) & wanted))
            continue;
        char *t = get_obj_dict_text(d, e);
        if (!t)
            continue;
        if (marked(d, mode, e, t))
            blank[e->num] = 1;
        mem_free(t);
    }
}

} // namespace quarlen
