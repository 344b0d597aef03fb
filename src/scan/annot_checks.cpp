// What annotations show: attachments, widgets, JavaScript, rich media and
// the triggers they fire with no click; each annotation read once however
// many lists name it, and a list held by one object and named by many
// pages read once.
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

void file_attachment(scan_state *s, span a, int64_t object)
{
    int64_t fs = find_name(a, 0, pdf::FS);
    int64_t v = -1;
    if (fs >= 0) {
        int64_t c = past_name(fs, pdf::FS);
        v = parse_int_at(a, &c);
    }
    if (v <= 0 || v > s->d->max_num) {
        // Missing, inline or unusable: counts every time.
        s->every_time++;
        if (finding *x = note(s, fk_embedded_file, 1, ft_annotation, object)) {
            int64_t p = fs >= 0 ? skip_ws(a, past_name(fs, pdf::FS)) : -1;
            if (p >= 0 && p < a.n && a.p[p] == '<')
                finding_spec_name({a.p + p, a.n - p}, x); // an inline file specification
        }
    } else {
        count_spec(s, v, ft_annotation);
    }
}

// The triggers an annotation fires with no click, once per object number
// n (0: written inline, counted where it stands).
void annotation_triggers(scan_state *s, span a, int64_t n)
{
    // The marks are kept in the plain form too: they decide what counts,
    // not only what is read again.
    if (n > 0 && n <= s->d->max_num) {
        if (!s->trigger_marks)
            s->trigger_marks = (unsigned char *)mem_calloc((size_t)s->d->max_num + 1, 1);
        if (!s->trigger_marks)
            return; // counted: the scan fails
        if (s->trigger_marks[n])
            return;
        s->trigger_marks[n] = 1;
    }
    const int64_t n_triggers = annot_auto_triggers(s->d, a, !s->plain);
    if (n_triggers > 0) {
        // Recorded where it is met, counted at the end (see annot_triggers).
        s->annot_triggers += n_triggers;
        record(s, fk_auto_action, n_triggers, ft_annotation_aa, n);
    }
}

// What one annotation's dictionary text shows; whether it names /AA, whose
// triggers then want a look (annotation_triggers).
bool annotation_text_checks(scan_state *s, span a, int64_t object)
{
    work_add(work_bytes_stepped, (uint64_t)a.n);
    uint32_t kinds = classify_annot(a);
    if (kinds & ANNOT_FILE_ATTACHMENT)
        file_attachment(s, a, object);
    if (kinds & ANNOT_WIDGET)
        note(s, fk_form, 1, ft_annotation, object);
    // Its actions, nested or not, name their type; "JS" in a string (a
    // field name, a note's text) is no JavaScript.
    bool aa;
    if (names_js_noting_aa(a, &aa))
        note(s, fk_javascript, 1, ft_annotation, object);
    if (s->f && (classify_annot_all(a) & ANNOT_RICH_MEDIA))
        note(s, fk_rich_media, 1, ft_annotation, object);
    return aa;
}

// Every annotation of the /Annots list named at a. An array held by another object
// and named by many pages is read once: a later listing adds what the
// first showed it adds each time.
void annotation_list(scan_state *s, span t, int64_t a)
{
    const int64_t holder = ref_list_holder(s->d, t, a, pdf::Annots);
    uint32_t *memo = memo_slot(s, s->array_memo, holder, 0);
    if (memo && *memo == 0) {
        // A holder not met yet may run on into an array another one named.
        const char *open = held_list_at(s->d, &s->places, holder);
        if (!open)
            return; // it holds no array: nothing is listed
        if (const uint64_t *known = ptr_map_slot(&s->array_places, open))
            *memo = (uint32_t)*known;
    }
    if (memo && *memo != 0) {
        if (*memo > 1) {
            if (finding *x = note(s, fk_embedded_file, (int32_t)(*memo - 1), ft_annotation,
                                  ref_list_holder(s->d, t, a, pdf::Annots)))
                x->again = true;
        }
        s->every_time += *memo - 1;
        return;
    }
    const int64_t before = s->every_time;
    read_annots(s, t, a);
    for (int64_t i = 0; i < s->annots.count; i++) {
        unsigned char *m = memo_slot(s, s->listed_marks, s->annots.items[i], 0, growth::counted);
        if (m)
            *m = 1;
    }
    for (int64_t i = 0; i < s->annots.count; i++)
        scan_annotation(s, s->annots.items[i]);
    if (memo) {
        int64_t adds = s->every_time - before;
        *memo = (adds > INT32_MAX ? (uint32_t)INT32_MAX : (uint32_t)adds) + 1;
        if (const char *open = held_list_at(s->d, &s->places, holder))
            if (uint64_t *known = ptr_map_slot(&s->array_places, open))
                *known = *memo;
    }
}

} // namespace

// The fields of the interactive form that no page lists (a parent field,
// say): their format and calculate triggers fire whether or not a widget
// of theirs is on a page. A field a page listed was counted there.
void form_field_triggers(scan_state *s)
{
    ref_vec fields{};
    form_fields(s->d, &fields); // a failure is counted: the scan fails
    for (int64_t n : fields) {
        if (s->trigger_marks && s->trigger_marks[n])
            continue;
        dict_text_ref a;
        if (!dict_text_lend(s->d, objs_find(&s->d->objs, n), &a))
            continue;
        annotation_triggers(s, ref_span(a), n);
        dict_text_return(&a);
    }
    fields.release();
}

// A document may have a million annotations: their texts are read where
// they lie whenever those bytes are the text.
void annotation_checks(scan_state *s, const obj_entry *e)
{
    dict_text_ref a;
    char *own = obj_own_dict_text(s->d, e, s->listed_marks);
    if (own) {
        a = {own, (int64_t)strlen(own), own};
    } else if (!(s->copy_texts ? dict_text_copied(s->d, e, &a) : dict_text_lend(s->d, e, &a))) {
        return;
    }
    if (annotation_text_checks(s, ref_span(a), e ? e->num : 0))
        annotation_triggers(s, ref_span(a), e ? e->num : 0);
    dict_text_return(&a);
}

// A page's /Annots list at a: its references into s->annots, and each of
// its annotations written inline checked where it stands. A list that could
// not grow holds what was read; the failure counts, so the scan fails
// rather than report on part of the page.
void read_annots(scan_state *s, span t, int64_t a)
{
    collect_annots(s->d, t, a, &s->annots, &s->inline_annots);
    for (const span &inl : s->inline_annots) {
        if (annotation_text_checks(s, inl, 0))
            annotation_triggers(s, inl, 0);
    }
}

// Each annotation is read once: one listed again (on this page or
// another) adds only its attachment that counts every time, since its
// flags are set and its file specification marked already.
void scan_annotation(scan_state *s, int64_t n)
{
    if (s->annot_marks && n > 0 && n <= s->d->max_num)
        s->annot_marks[n] = 1;
    unsigned char *memo = memo_slot(s, s->annot_memo, n, annot_unseen);
    if (memo && *memo != annot_unseen) {
        if (*memo == annot_adds_file) {
            s->every_time++;
            if (finding *x = note(s, fk_embedded_file, 1, ft_annotation, n))
                x->again = true;
        }
        return;
    }
    const int64_t before = s->every_time;
    if (memo)
        *memo = annot_adds_none;
    annotation_checks(s, objs_find(&s->d->objs, n));
    if (memo && s->every_time > before)
        *memo = annot_adds_file;
}

// A page may name /Annots more than once; a reader takes the last list,
// so every list is read.
void page_annotations(scan_state *s, span t)
{
    for (int64_t a = find_name(t, 0, pdf::Annots); a >= 0; a = find_name(t, a + 1, pdf::Annots))
        annotation_list(s, t, a);
}

} // namespace quarlen
