// The annotation kinds that scan and sanitize tell apart.
#include "rules/rules.h"

namespace quarlen {

const name_keys *annot_subtype_keys()
{
    static const char *const subtypes[] = {"FileAttachment", "Widget"};
    static const name_keys keys = name_keys_of(subtypes, 2);
    return &keys;
}

} // namespace quarlen
