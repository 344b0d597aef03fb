// The kinds of annotation and of object that scan and sanitize tell apart.
#include "rules/rules.h"

namespace quarlen {

uint32_t classify_annot(span t)
{
    // Bit k of the search's result is subtypes[k]: the ANNOT_ bits.
    static const char *const subtypes[] = {pdf::FileAttachment.p, pdf::Widget.p};
    static const name_keys keys = name_keys_of(subtypes, 2);
    return names_in(&keys, t);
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
const char *const sweep_names[] = {pdf::JavaScript.p,   pdf::JS.p,
                                   pdf::Widget.p,       pdf::Filespec.p,
                                   pdf::FileSpecification.p, pdf::EmbeddedFile.p,
                                   pdf::EF.p,           pdf::AcroForm.p};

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
