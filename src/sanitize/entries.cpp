// Taking entries out of a dictionary text so that the scan, which looks at
// the first /k name wherever it stands, finds none left to count.
#include <cstring>

#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

bool counted(const doc *d, const char *text, key k, entry_rule rule)
{
    const span t = {text, (int64_t)strlen(text)};
    switch (rule) {
    case RULE_NAMED:
        return find_name(t, 0, k) >= 0;
    case RULE_JS:
        return value_holds_js(d, text, k) != 0;
    case RULE_AA_DICT:
        return judge_aa(d, t, need_count).entries > 0;
    case RULE_TREE:
        return tree_value(t) >= 0;
    case RULE_NAMES_TREE:
        return names_tree_counted(d, t) != 0;
    case RULE_AF_REFS:
        return af_counted(d, t) != 0;
    }
    return false;
}

// Cuts the first /key name, the one the scan reads, with its value where
// one goes with it; under RULE_JS the first whose value holds JavaScript.
int cut_first(const doc *d, char *text, key k, entry_rule rule)
{
    const span t = {text, (int64_t)strlen(text)};
    return cut_entry_at(text, rule == RULE_JS ? js_value_key(d, t, k) : find_name(t, 0, k), k);
}

} // namespace

int strip_still_counted(const doc *d, char *text, key k, entry_rule rule)
{
    int changed = 0;
    for (int round = 0; counted(d, text, k, rule); round++) {
        if (round == max_entry_rounds) {
            changed |= strip_dict_entries(text, k); // a hostile text: all at once
            break;
        }
        if (!cut_first(d, text, k, rule))
            break;
        changed = 1;
    }
    return changed;
}

int strip_counted(const doc *d, char *text, key k, entry_rule rule)
{
    // The first entry goes as it always has: unless it must hold
    // JavaScript, whatever it holds.
    int changed = 0;
    bool stripped = false;
    if (rule != RULE_JS)
        changed = strip_dict_entry(text, k);
    // Then, while the scan would still count the first one (a second
    // entry of the key; a name whose value could not be cut), it goes too.
    for (int round = 0; counted(d, text, k, rule); round++) {
        if (rule == RULE_JS)
            changed = 1; // as it always was once the test is positive
        if (round == max_entry_rounds) {
            changed |= strip_dict_entries(text, k); // a hostile text: all at once
            break;
        }
        // The first entry goes as it always has when it is the one that
        // holds JavaScript; a later one that does goes by itself (cut_first),
        // and the entries before it (a /OpenAction to a page) stay.
        if (rule == RULE_JS && !stripped) {
            const span t = {text, (int64_t)strlen(text)};
            if (js_value_key(d, t, k) == find_name(t, 0, k)) {
                stripped = true;
                if (strip_dict_entry(text, k))
                    continue;
            }
        }
        if (!cut_first(d, text, k, rule))
            break;
        changed = 1;
    }
    return changed;
}

} // namespace quarlen
