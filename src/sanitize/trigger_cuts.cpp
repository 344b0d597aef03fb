// Taking out of a kept annotation the triggers a reader fires with no
// click (rules.h: auto_trigger_keys): the page opening or closing, the
// annotation coming into view or going out of it, a field's value being
// formatted or calculated. The annotation stays, with its appearance and
// its other actions; only those entries of its /AA go.
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "lex/lex.h"
#include "model/model.h"
#include "output/output.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

namespace quarlen {

namespace {

// Cuts of the automatic triggers among the own entries of the dictionary
// whose "<<" is at open in t. False without memory (counted).
bool trigger_cuts(span t, int64_t open, cut_list *cuts)
{
    dict_entries walk;
    dict_entry e;
    if (!dict_entries_begin(&walk, t, open))
        return true;
    while (dict_entries_next(&walk, &e))
        if (is_auto_trigger(t, e) && !cut_add(cuts, t, e.key, e.end))
            return false;
    return true;
}

// Object n, an /AA dictionary of its own, stored without its automatic
// triggers (from what an earlier edit stored for it, if any).
void edit_aa_object(const doc *d, decisions *dec, int64_t n)
{
    if (n < 1 || n > d->max_num)
        return;
    const dict_text own(dec->text_of(n) ? nullptr : get_obj_dict_text(d, objs_find(&d->objs, n)));
    const char *text = dec->text_of(n) ? dec->text_of(n) : own.get();
    if (!text)
        return;
    const span t = {text, (int64_t)strlen(text)};
    cut_list cuts{};
    char *out = trigger_cuts(t, token_skip_space(t, 0), &cuts) && cuts.count ? text_without(t, &cuts) : nullptr;
    cuts.release();
    if (out)
        dec->store(n, out);
}

} // namespace

char *without_auto_triggers(const doc *d, decisions *dec, span t, unsigned char *edited)
{
    // Asked of every kept annotation: one that names no /AA (most) is not
    // walked.
    if (find_name(t, 0, pdf::AA) < 0)
        return nullptr;
    cut_list cuts{};
    bool ok = true;
    dict_each(view_at(t, 0), pdf::AA, [&](const view_entry &e) {
        if (t.p[e.value] == '<') {
            ok = trigger_cuts(t, e.value, &cuts);
        } else if (is_digit((unsigned char)t.p[e.value]) && d && dec) {
            int64_t c = e.value;
            const int64_t n = parse_int_at(t, &c);
            // One dictionary named by many annotations is edited once.
            if (n >= 1 && n <= d->max_num && !(edited && edited[n])) {
                if (edited)
                    edited[n] = 1;
                edit_aa_object(d, dec, n);
            }
        }
        return ok;
    });
    char *out = ok && cuts.count ? text_without(t, &cuts) : nullptr;
    cuts.release();
    return out;
}

} // namespace quarlen

namespace quarlen {

void edit_field_triggers(const doc *d, int mode, decisions *dec)
{
    // Full takes the form away whole; the actions mode keeps it, less what
    // its fields fire by themselves.
    if (!(mode & MODE_ACTIONS) || (mode & MODE_FORMS))
        return;
    ref_vec fields{};
    form_fields(d, &fields); // a failure is counted: the run fails
    for (int64_t n : fields) {
        if (dec->emptied(n))
            continue;
        // A copy even of a stored text: a field whose /AA names the field
        // itself has that text replaced while its entries are walked.
        const char *stored = dec->text_of(n);
        dict_text text(stored ? dict_text_copy({stored, (int64_t)strlen(stored)})
                                      : get_obj_dict_text(d, objs_find(&d->objs, n)));
        char *bare = text ? without_auto_triggers(d, dec, {text.get(), (int64_t)strlen(text.get())}, nullptr) : nullptr;
        if (bare)
            dec->store(n, bare);
    }
    fields.release();
}

} // namespace quarlen
