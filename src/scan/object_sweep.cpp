// The sweep over every object, the definitions set aside included: the
// names that set a flag wherever they stand (a script a reader runs, a
// widget, a file specification) and a URI that runs a script, while a
// count they could still change is unset.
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

// The keys whose sighting could still change a count.
uint32_t sweep_wanted(const scan_counts *c)
{
    uint32_t w = 0;
    if (!c->javascript)
        w |= SWEEP_JS;
    if (!c->forms)
        w |= SWEEP_WIDGET;
    if (c->embedded_files == 0)
        w |= SWEEP_FILES;
    return w;
}

// The names each object's dictionary holds, found from its bytes: no text
// is copied unless its dictionary's close is not known. Returns false once
// every count the sweep sets is set.
// The sweep's names, and /URI after them: a URI action whose URI runs a
// script is JavaScript wherever it stands, and one pass over the objects
// finds both.
const uint32_t sweep_uri = 1u << sweep_scan_count;

bool sweep_entries(scan_state *s, name_finder *nf, exact_names *x, uri_memo *memo, const obj_entry *first,
                   int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        uint32_t wanted = sweep_wanted(s->c);
        if (!s->c->javascript)
            wanted |= sweep_uri;
        if (!wanted)
            return false;
        uint32_t found;
        const bool named = obj_names(nf, s->d, &first[i], &found);
        if (!named) {
            // An array of its own: the dictionaries among its elements,
            // as the sanitize's sweep judges them, their tokens read
            // already.
            found = exact_array_names(x, obj_array(s->d, &first[i]), wanted & ~sweep_uri);
            if (!found)
                continue;
        }
        const bool uri = (found & wanted & sweep_uri) != 0;
        found = named ? exact_obj_names(x, s->d, &first[i], found & wanted & ~sweep_uri)
                      : found & wanted & ~sweep_uri;
        const int64_t n = first[i].num;
        if (found & SWEEP_JS)
            note(s, fk_javascript, 1, ft_object, n);
        if (found & SWEEP_WIDGET)
            note(s, fk_form, 1, ft_object, n);
        if ((found & SWEEP_FILES) && s->c->embedded_files == 0)
            note(s, fk_embedded_file, 1, ft_object, n);
        dict_text_ref r;
        if (uri && !s->c->javascript && dict_text_lend(s->d, &first[i], &r)) {
            int64_t end;
            if (next_script_uri(s->d, ref_span(r), 0, &end, memo) >= 0)
                note(s, fk_javascript, 1, ft_object, n);
            dict_text_return(&r);
        }
    }
    return true;
}

} // namespace

void scan_sweep(scan_state *s)
{
    const char *keys[sweep_scan_count + 1];
    for (int k = 0; k < sweep_scan_count; k++)
        keys[k] = sweep_names[k];
    keys[sweep_scan_count] = pdf::URI.p;
    name_finder nf;
    name_finder_init(&nf, s->d, keys, sweep_scan_count + 1);
    exact_names x;
    exact_names_init(&x, s->d, sweep_names, sweep_scan_count);
    uri_memo memo;
    const entry_range aside = set_aside_defs(s->d);
    if (sweep_entries(s, &nf, &x, &memo, s->d->objs.items, s->d->objs.count)) {
        s->in_aside = true;
        sweep_entries(s, &nf, &x, &memo, aside.first, aside.count);
        s->in_aside = false;
    }
    name_finder_free(&nf);
    uri_memo_free(&memo);
}

} // namespace quarlen
