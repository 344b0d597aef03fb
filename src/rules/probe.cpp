// The raw JavaScript probe: a plain byte search for "JavaScript" or "JS",
// with no slash and no word boundary, strings included.
#include <cstring>

#include "rules/rules.h"

namespace quarlen {

int probe_js(const char *text, int64_t len)
{
    // Both words begin with J, then S or a: one pass stops at each "JS"
    // and "Ja" and looks whether it is either word.
    const span t = {text, len};
    for (int64_t i = find_pair_of(t, 0, 'J', "Sa", 2); i >= 0; i = find_pair_of(t, i + 1, 'J', "Sa", 2)) {
        if (text[i + 1] == 'S')
            return 1;
        const key word = pdf::JavaScript;
        if (len - i >= word.n && memcmp(text + i, word.p, (size_t)word.n) == 0)
            return 1;
    }
    return 0;
}

} // namespace quarlen
