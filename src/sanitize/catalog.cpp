// The catalog and the name dictionary it refers to: automatic and
// JavaScript actions, the interactive form, embedded files and collections
// are taken out of their dictionary texts, per mode.
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// Offset of the value after the first /k of t, white space skipped; -1
// when there is no such key or nothing follows it.
int64_t value_after_key(span t, key k)
{
    int64_t at = find_name(t, 0, k);
    if (at < 0)
        return -1;
    int64_t v = skip_ws(t, past_name(at, k));
    return v < t.n ? v : -1;
}

// The catalog's actions. With MODE_ACTIONS both entries go whatever they
// hold, and any more the scan would count; with MODE_JS those that hold
// JavaScript, as long as the first one does. Returns 1 when the text counts as changed.
int strip_catalog_actions(const doc *d, int mode, char *t)
{
    int changed = 0;
    if (mode & MODE_ACTIONS) {
        changed |= strip_counted(d, t, pdf::OpenAction, RULE_NAMED);
        changed |= strip_counted(d, t, pdf::AA, RULE_AA_DICT);
    }
    // After MODE_ACTIONS nothing is left to hold JavaScript but an /AA
    // without entries, which the scan probes all the same.
    if (mode & MODE_JS) {
        changed |= strip_counted(d, t, pdf::OpenAction, RULE_JS);
        changed |= strip_counted(d, t, pdf::AA, RULE_JS);
    }
    return changed;
}

// The name dictionary that the catalog refers to loses its JavaScript and
// embedded-files trees; it is stored under its own number.
void edit_name_dict(const doc *d, int mode, decisions *dec, int64_t n)
{
    dict_text names(get_obj_dict_text(d, objs_find(&d->objs, n)));
    if (!names)
        return;
    int removed = 0;
    if (mode & MODE_JS)
        removed |= strip_counted(d, names.get(), pdf::JavaScript, RULE_NAMED);
    if (mode & MODE_ATTACHMENTS)
        removed |= strip_counted(d, names.get(), pdf::EmbeddedFiles, RULE_TREE);
    if (removed)
        dec->store(n, names.release());
}

// The /Names entry of the catalog text t. Returns 1 when t must be stored
// whatever else changed (an inline name dictionary removed whole).
int edit_names_entry(const doc *d, int mode, decisions *dec, char *t)
{
    const span text = {t, (int64_t)strlen(t)};
    const int64_t len = text.n;
    // A catalog may name /Names more than once, and a reader takes one of
    // them (the last of its own, or another): every name dictionary its
    // own entries refer to is edited.
    dict_entries walk;
    dict_entry e;
    if (dict_entries_begin(&walk, text, token_skip_space(text, 0)))
        while (dict_entries_next(&walk, &e)) {
            if (!is_digit((unsigned char)t[e.value]) || !name_token_is(text, token_next(text, e.key), pdf::Names))
                continue;
            int64_t cur = e.value;
            int64_t n = parse_int_at(text, &cur);
            if (n > 0)
                edit_name_dict(d, mode, dec, n);
        }
    int64_t v = value_after_key(text, pdf::Names);
    if (v < 0)
        return 0;
    if (is_digit((unsigned char)t[v])) {
        int64_t cur = v;
        int64_t n = parse_int_at(text, &cur);
        if (n > 0)
            edit_name_dict(d, mode, dec, n);
        return 0;
    }
    // An inline name dictionary with both bits set goes whole; under MODE_JS
    // alone its JavaScript tree goes with the catalog's other JavaScript
    // names (see catalog_js_names).
    if (v + 1 < len && t[v] == '<' && t[v + 1] == '<' && (mode & MODE_JS) &&
        (mode & MODE_ATTACHMENTS)) {
        strip_dict_entry(t, pdf::Names);
        return 1;
    }
    return 0;
}

// Whether the name dictionary a reader takes from the catalog text t is
// written inline and holds its own /JavaScript tree, which the scan
// reports.
bool inline_js_tree(span t)
{
    const int64_t a = own_key(t, pdf::Names);
    const int64_t v = a < 0 ? -1 : value_at(t, a, pdf::Names);
    if (v < 0 || v + 1 >= t.n || t.p[v] != '<' || t.p[v + 1] != '<')
        return false;
    mem_owner<char> names(dict_text_at(t, v));
    return names && own_key({names.get(), (int64_t)strlen(names.get())}, pdf::JavaScript) >= 0;
}

// Under MODE_JS the catalog is edited, never emptied (it holds the page
// tree), so the /JavaScript and /JS names that would make the sweep empty
// any other object are taken out of it instead: where an action nested in
// it runs a script (names_js), every one of them; where a name tree inline
// in it is the document's scripts, every /JavaScript. A name in private
// data that runs nothing stays. Returns 1 when one was.
int catalog_js_names(int mode, char *t)
{
    if (!(mode & MODE_JS))
        return 0;
    int changed = 0;
    const span before = {t, (int64_t)strlen(t)};
    const bool runs = names_js(before);
    if ((runs || inline_js_tree(before)) && find_name(before, 0, pdf::JavaScript) >= 0)
        changed |= strip_counted(nullptr, t, pdf::JavaScript, RULE_NAMED);
    if (runs && find_name({t, (int64_t)strlen(t)}, 0, pdf::JS) >= 0)
        changed |= strip_counted(nullptr, t, pdf::JS, RULE_NAMED);
    return changed;
}

} // namespace

bool edit_catalog_text(const doc *d, int mode, decisions *dec, char *t)
{
    // Each step once. Where a cut brings up to the catalog's own level an
    // entry that a value which never closed had swallowed, the copy's
    // read-back finds it and the run writes nothing.
    bool changed = strip_catalog_actions(d, mode, t);
    if (mode & MODE_FORMS)
        changed |= strip_counted(d, t, pdf::AcroForm, RULE_NAMED);
    if (mode & MODE_ATTACHMENTS) {
        changed |= strip_counted(d, t, pdf::AF, RULE_AF_REFS);
        changed |= strip_dict_entry(t, pdf::Collection);
        changed |= strip_counted(d, t, pdf::EmbeddedFiles, RULE_NAMES_TREE);
    }
    changed |= edit_names_entry(d, mode, dec, t);
    changed |= catalog_js_names(mode, t);
    return changed;
}

void edit_catalog(const doc *d, int mode, decisions *dec)
{
    if (d->root <= 0)
        return;
    dict_text t(get_obj_dict_text(d, objs_find(&d->objs, d->root)));
    if (!t)
        return;
    if (edit_catalog_text(d, mode, dec, t.get()))
        dec->store(d->root, t.release());
}

} // namespace quarlen
