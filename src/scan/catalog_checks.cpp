// What the catalog shows: its open action and automatic actions, its
// form, its name dictionary (the scripts and the embedded files) and its
// associated files.
#include <cstring>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "scan/scan.h"
#include "scan/walk.h"

namespace quarlen {

namespace {

inline constexpr key XFA = "XFA";

// Any /OpenAction is an automatic action, whatever its value.
void open_action(scan_state *s, span k, int64_t object)
{
    const action_verdict v = judge_open_action(s->d, k, need_all, !s->plain);
    if (!v.found)
        return;
    if (finding *x = note(s, fk_auto_action, 1, ft_open_action, object)) {
        // The type of the action a reader runs: the value it takes.
        const int64_t a = own_key(k, pdf::OpenAction);
        if (a >= 0)
            finding_action_type(s->f, s->d, k, value_at(k, a, pdf::OpenAction), x);
    }
    if (v.first_js >= 0)
        note(s, fk_javascript, 1, ft_open_action, object);
}

void name_dictionary(scan_state *s, span k, int64_t object)
{
    // A repeated /Names: a reader takes the last of the catalog's own.
    const int64_t a = own_key(k, pdf::Names);
    const dict_text nd(a < 0 ? nullptr : value_dict_text(s->d, k, value_at(k, a, pdf::Names)));
    if (!nd)
        return;
    const span t = text_span(nd.get());
    // The document's scripts: the name dictionary's own /JavaScript tree
    // (a /JavaScript nested in another tree's value is that tree's data).
    if (own_key(t, pdf::JavaScript) >= 0)
        note(s, fk_javascript, 1, ft_name_tree, object);
    int64_t v = tree_value(t);
    // Each pair the walks count is recorded by them.
    const int32_t page = s->page_index;
    const int32_t from = s->f ? s->f->items.count : 0;
    if (v >= 0 && is_digit((unsigned char)t.p[v])) {
        int64_t c = v;
        int64_t n = parse_int_at(t, &c);
        if (s->tree_marks)
            add_count(&s->c->embedded_files,
                      count_name_tree_leaf_pairs(s->d, n, s->tree_marks, s->spec_marks, s->f));
    } else if (v >= 0 && s->tree_marks) {
        // An inline tree counts as a referenced one: its own pairs and
        // those its /Kids reach.
        const dict_text tree(dict_text_at(t, v));
        if (tree)
            add_count(&s->c->embedded_files,
                      count_inline_name_tree(s->d, text_span(tree.get()), s->tree_marks, s->spec_marks, s->f));
    }
    for (int32_t i = from; s->f && i < s->f->items.count; i++) {
        s->f->items.items[i].page = page;
        s->f->items.items[i].aside = s->in_aside;
    }
}

} // namespace

// Whether t names k as a reader reads it: a name token, never bytes in a
// string or a comment.
bool names(span t, key k)
{
    const char *const keys[] = {k.p};
    const name_keys nk = name_keys_of(keys, 1);
    return names_as_tokens(t, &nk) != 0;
}

// The automatic actions of a catalog or a page, as the one judge of them
// finds them: every /AA is judged, the first giving a dictionary with
// entries gives the count.
void automatic_actions(scan_state *s, span t, uint8_t trigger, int64_t object)
{
    const action_verdict v = judge_aa(s->d, t, need_all, !s->plain);
    if (v.entries > 0) {
        add_to(s->c, fk_auto_action, v.entries);
        if (s->f) {
            finding proto;
            memset(&proto, 0, sizeof proto);
            proto.kind = fk_auto_action;
            proto.trigger = trigger;
            proto.object = object;
            proto.page = s->page_index;
            proto.aside = s->in_aside;
            findings_aa_entries(s->f, s->d, t, v.counted, v.entries, proto);
        }
    }
    if (v.first_js >= 0)
        note(s, fk_javascript, 1, trigger, object);
}

void associated_files(scan_state *s, span k, uint8_t trigger)
{
    int64_t f = own_key(k, pdf::AF);
    if (f < 0)
        return;
    int64_t n = collect_ref_list(s->d, through_value(k, f, pdf::AF), f, pdf::AF, s->refs, max_af_refs);
    for (int64_t i = 0; i < n; i++)
        if (s->refs[i] > 0 && s->refs[i] <= s->d->max_num)
            count_spec(s, s->refs[i], trigger);
}

// What one definition of the catalog's number shows, as a catalog.
void catalog_checks(scan_state *s, span t)
{
    const int64_t root = s->d->root;
    open_action(s, t, root);
    automatic_actions(s, t, ft_document_aa, root);
    if (names(t, pdf::AcroForm)) {
        if (finding *x = note(s, fk_form, 1, ft_acroform, root)) {
            const int64_t a = own_key(t, pdf::AcroForm);
            const dict_text form(a < 0 ? nullptr : value_dict_text(s->d, t, value_at(t, a, pdf::AcroForm)));
            x->xfa = form && names(text_span(form.get()), XFA);
        }
    }
    name_dictionary(s, t, root);
    associated_files(s, t, ft_associated_files);
}

} // namespace quarlen
