// How a scan counts: every count grows through note, which records a
// finding for a report of findings, so that the two always add up.
#include <cstring>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "scan/scan.h"
#include "scan/walk.h"

namespace quarlen {

// Counts are 32-bit; a file that lists one page a million times must not
// wrap them.
void add_count(int32_t *count, int64_t v)
{
    int64_t sum = (int64_t)*count + v;
    *count = sum > INT32_MAX ? INT32_MAX : (int32_t)sum;
}

// What a scan counts, each with the field it adds to.
void add_to(scan_counts *c, uint8_t kind, int64_t n)
{
    if (kind == fk_javascript)
        c->javascript = 1;
    else if (kind == fk_form)
        c->forms = 1;
    else if (kind == fk_embedded_file)
        add_count(&c->embedded_files, n);
    else if (kind == fk_auto_action)
        add_count(&c->auto_actions, n);
}

// With a sink, records n of the kind as found by trigger at object. The
// finding, for its details, or null.
finding *record(scan_state *s, uint8_t kind, int64_t n, uint8_t trigger, int64_t object)
{
    if (!s->f)
        return nullptr;
    finding *x = findings_add(s->f, kind, kind == fk_javascript || kind == fk_form ? 1 : n);
    if (x) {
        x->trigger = trigger;
        x->object = object;
        x->page = s->page_index;
        x->aside = s->in_aside;
    }
    return x;
}

// Adds n of the kind to the counts and records it: the one way a count
// grows, so that a report of findings adds up to the counts.
finding *note(scan_state *s, uint8_t kind, int64_t n, uint8_t trigger, int64_t object)
{
    add_to(s->c, kind, n);
    return record(s, kind, n, trigger, object);
}

// What a count shown by one definition of an object adds beyond the most
// any definition of it showed so far, which *slot holds as 1 + that most
// (0 is no page, so that the table by number comes zeroed) and which it
// then becomes.
int32_t beyond(int32_t shown, uint32_t *slot)
{
    const int32_t best = (int32_t)(*slot - 1);
    const int32_t more = shown > best ? shown - best : 0;
    if (shown > best)
        *slot = (uint32_t)shown + 1;
    return more;
}

// Counts an object taken as a file specification once per object number;
// without the marks every sighting counts.
void count_spec(scan_state *s, int64_t n, uint8_t trigger)
{
    if (s->spec_marks && s->spec_marks[n])
        return;
    if (s->spec_marks)
        s->spec_marks[n] = 1;
    else
        s->every_time++;
    if (finding *x = note(s, fk_embedded_file, 1, trigger, n))
        finding_file_name(s->f, s->d, n, x);
}

} // namespace quarlen
