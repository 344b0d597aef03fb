// Taking entries out of a dictionary text so that the scan, which looks at
// the first /key name wherever it stands, finds none left to count.
#include <cstring>

#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

bool names_key(const char *text, const char *key)
{
    int64_t len = (int64_t)strlen(text);
    return find_name(text, len, 0, len, key) >= 0;
}

} // namespace

int strip_every_entry(char *text, const char *key)
{
    int changed = strip_dict_entry(text, key);
    // A second entry of the key, or a name no value follows, would be the
    // first the scan meets in the output.
    if (names_key(text, key))
        changed |= strip_dict_entries(text, key);
    return changed;
}

int strip_js_entries(const doc *d, char *text, const char *key)
{
    int changed = 0;
    for (int round = 0; value_holds_js(d, text, key); round++) {
        changed = 1;
        if (round == max_entry_rounds) {
            strip_dict_entries(text, key);
            break;
        }
        if (!strip_dict_entry(text, key)) {
            // The first entry's value cannot be cut: its name goes alone.
            int64_t len = (int64_t)strlen(text);
            if (!cut_entry_at(text, find_name(text, len, 0, len, key), key))
                break;
        }
    }
    return changed;
}

} // namespace quarlen
