// The kinds of annotation and of object that scan and sanitize tell apart.
#include <cstring>

#include "lex/lex.h"
#include "rules/rules.h"

namespace quarlen {

// Bit k of a search's result is subtypes[k]: the ANNOT_ bits.
static const char *const subtypes[] = {pdf::FileAttachment.p, pdf::Widget.p, pdf::RichMedia.p};

uint32_t classify_annot(span t)
{
    // The scan's question, asked of every annotation of a large file: the
    // rich-media name would make every /Rect a candidate to compare.
    static const name_keys keys = name_keys_of(subtypes, 2);
    return names_in(&keys, t);
}

uint32_t classify_annot_all(span t)
{
    static const name_keys keys = name_keys_of(subtypes, 3);
    return names_in(&keys, t);
}

bool annot_dropped(span t, int mode)
{
    uint32_t drops = annot_drops(mode);
    uint32_t kinds = classify_annot(t);
    // A name search for /RichMedia stops at every /Rect; the pair "hM" in
    // its middle is rare, and a text without it (or an escape that could
    // spell it) cannot name one.
    if ((drops & ANNOT_RICH_MEDIA) && t.n > 0 && (find_pair(t, 0, 'h', 'M') >= 0 || memchr(t.p, '#', (size_t)t.n)))
        kinds |= classify_annot_all(t) & ANNOT_RICH_MEDIA;
    return (kinds & drops) != 0;
}

uint32_t annot_drops(int mode)
{
    uint32_t kinds = 0;
    if (mode & MODE_ATTACHMENTS)
        kinds |= ANNOT_FILE_ATTACHMENT;
    if (mode & MODE_FORMS)
        kinds |= ANNOT_WIDGET;
    // A player whose content a click (or the page's opening) fetches and
    // runs goes as a file attachment does, but only under full.
    if (removes_click_actions(mode))
        kinds |= ANNOT_RICH_MEDIA;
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
