// The kinds of annotation and of object that scan and sanitize tell apart.
#include "rules/rules.h"

namespace quarlen {

uint32_t classify_annot(const char *text, int64_t len)
{
    // Bit k of the search's result is subtypes[k]: the ANNOT_ bits.
    static const char *const subtypes[] = {key::FileAttachment, key::Widget};
    static const name_keys keys = name_keys_of(subtypes, 2);
    return names_in(&keys, text, len);
}

uint32_t annot_drops(int mode)
{
    uint32_t kinds = 0;
    if (mode & MODE_ATTACHMENTS)
        kinds |= ANNOT_FILE_ATTACHMENT;
    if (mode & MODE_FORMS)
        kinds |= ANNOT_WIDGET;
    return kinds;
}

// In the order of the SWEEP_ bits.
const char *const sweep_names[] = {key::JavaScript, key::JS,           key::Widget,
                                   key::Filespec,   key::FileSpecification,
                                   key::EmbeddedFile, key::AcroForm};

uint32_t sweep_removes(int mode)
{
    uint32_t names = 0;
    if (mode & MODE_ATTACHMENTS)
        names |= SWEEP_FILES;
    if (mode & MODE_FORMS)
        names |= SWEEP_WIDGET | SWEEP_ACROFORM;
    if (mode & MODE_JS)
        names |= SWEEP_JS;
    return names;
}

} // namespace quarlen
