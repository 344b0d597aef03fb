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
        return value_holds_js(d, text, k);
    case RULE_AA_DICT:
        return judge_aa(d, t, need_count).entries > 0;
    case RULE_TREE:
        return tree_value(t) >= 0;
    case RULE_NAMES_TREE:
        return names_tree_counted(d, t);
    case RULE_AF_REFS:
        return af_counted(d, t);
    }
    return false;
}

} // namespace

bool strip_counted(const doc *d, char *text, key k, entry_rule rule)
{
    if (rule != RULE_JS) {
        // The first entry goes as it always has, whatever it holds; where
        // the scan would still count one (a second entry of the key, a name
        // whose value could not be cut), every /k name goes with it, at
        // once.
        bool changed = strip_dict_entry(text, k);
        if (counted(d, text, k, rule))
            changed |= strip_dict_entries(text, k);
        return changed;
    }
    // Only the entries whose values hold JavaScript go, all of them in one
    // pass; the others (a /OpenAction to a page) stay.
    const span t = {text, (int64_t)strlen(text)};
    ref_vec at = {};
    const bool listed = js_value_keys(d, t, k, &at);
    bool changed = at.count > 0 || !listed;
    if (at.count > 0)
        cut_entries_at(text, k, at.items, at.count);
    at.release();
    return changed;
}

} // namespace quarlen
