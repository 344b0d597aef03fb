// The definitions that selection set aside: each judged once in the
// part its number plays, adding what it shows beyond the others.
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

// ---- definitions that selection set aside ----------------------------------
//
// A reader that follows the cross-reference data may use any definition of
// a number, so each set-aside one is judged once in the part its number
// plays: the catalog's, a page's, an annotation's (and by the sweep, as
// every object is). What a definition adds to a count is what it shows
// beyond the most any other definition of its number showed, since a
// reader uses one of them: an incremental update that copies the catalog
// with its open action still counts that action once.

// The flags one definition showed (part), merged into the counts.
void merge_flags(scan_counts *c, const scan_counts &part)
{
    if (part.javascript)
        c->javascript = 1;
    if (part.forms)
        c->forms = 1;
}

// A set-aside definition's dictionary, read only while the budget lasts:
// definitions nested one in the next would otherwise cost the square of
// the file. Null past the budget (names_of answers instead) and for
// a definition without a dictionary.
char *aside_text(scan_state *s, const obj_entry *e, bool *over)
{
    *over = false;
    span t = obj_dict(s->d, e);
    if (!t.p)
        return nullptr;
    if (t.n > s->aside_budget) {
        *over = true;
        return nullptr;
    }
    s->aside_budget -= t.n;
    return dict_text_copy(t);
}

// Past the budget a definition is judged by the names it holds, erring
// towards a report: the key of an action counts one, the key of a file's
// place one file, an /AcroForm a form.
enum { AN_ACTIONS = 0x3, AN_ACROFORM = 0x4, AN_FILES = 0x18, AN_ATTACHMENT = 0x20 };
const char *const aside_names[] = {pdf::OpenAction.p, pdf::AA.p,     pdf::AcroForm.p,
                                   pdf::EmbeddedFiles.p, pdf::AF.p, pdf::FileAttachment.p};

// One finder for every definition past the budget, so that its own budget
// (and the file-wide lists it turns to) serve them all.
uint32_t names_of(scan_state *s, const obj_entry *e)
{
    if (!s->aside_finder_ready) {
        name_finder_init(&s->aside_finder, s->d, aside_names, 6);
        s->aside_finder_ready = true;
    }
    uint32_t found = 0;
    if (!obj_names(&s->aside_finder, s->d, e, &found))
        found = 0;
    return found;
}

// Where the findings stood before a definition was judged.
struct findings_mark {
    int32_t count;
    int64_t omitted[fk_kinds];
};

findings_mark mark_findings(const scan_state *s)
{
    findings_mark m;
    memset(&m, 0, sizeof m);
    if (s->f) {
        m.count = s->f->items.count;
        memcpy(m.omitted, s->f->omitted, sizeof m.omitted);
    }
    return m;
}

// Of the findings since m, those of the actions and files a definition
// adds beyond the others (-1: all of that kind): its flags all stand.
void keep_findings(scan_state *s, const findings_mark &m, int64_t actions, int64_t files)
{
    if (!s->f)
        return;
    int64_t keep[fk_kinds];
    for (int64_t &k : keep)
        k = -1;
    keep[fk_auto_action] = actions;
    keep[fk_embedded_file] = files;
    findings_keep(s->f, m.count, m.omitted, keep);
}

// A set-aside definition of a page's number: its automatic actions beyond
// what the page showed, the annotations it lists that no page listed, its
// associated files.
void aside_page(scan_state *s, const obj_entry *e)
{
    uint32_t *best = &s->page_actions[e->num];
    bool over;
    const dict_text p(aside_text(s, e, &over));
    if (over) {
        uint32_t found = names_of(s, e);
        if (found & AN_ACTIONS) {
            const int32_t more = beyond(1, best);
            if (more > 0)
                note(s, fk_auto_action, more, ft_page_aa, e->num);
        }
        if (found & AN_FILES)
            note(s, fk_embedded_file, 1, ft_associated_files, e->num);
    }
    if (!p)
        return;
    const span t = text_span(p.get());
    scan_counts *c = s->c;
    scan_counts part;
    memset(&part, 0, sizeof part);
    const findings_mark m = mark_findings(s);
    s->c = &part;
    automatic_actions(s, t, ft_page_aa, e->num);
    s->c = c;
    merge_flags(c, part);
    const int32_t more = beyond(part.auto_actions, best);
    keep_findings(s, m, more, -1);
    add_count(&c->auto_actions, more);
    int64_t a = find_name(t, 0, pdf::Annots);
    if (a >= 0) {
        read_annots(s, t, a);
        for (int64_t i = 0; i < s->annots.count; i++) {
            int64_t r = s->annots.items[i];
            if (r < 1 || r > s->d->max_num || !s->annot_marks[r])
                scan_annotation(s, r);
        }
    }
    associated_files(s, t, ft_associated_files);
}

void aside_annotation(scan_state *s, const obj_entry *e)
{
    span t = obj_dict(s->d, e);
    if (!t.p)
        return;
    if (t.n > s->aside_budget) {
        if (names_of(s, e) & AN_ATTACHMENT)
            note(s, fk_embedded_file, 1, ft_annotation, e->num);
        return;
    }
    s->aside_budget -= t.n;
    annotation_checks(s, e);
}

} // namespace

void scan_catalogs(scan_state *s)
{
    if (s->d->root <= 0)
        return;
    scan_counts *c = s->c;
    uint32_t actions = 1, files = 1; // 1 + the most any definition showed
    auto judge = [&](const char *k) {
        scan_counts part;
        memset(&part, 0, sizeof part);
        const findings_mark m = mark_findings(s);
        s->c = &part;
        catalog_checks(s, text_span(k));
        s->c = c;
        merge_flags(c, part);
        keep_findings(s, m, beyond(part.auto_actions, &actions), beyond(part.embedded_files, &files));
    };
    {
        const dict_text k(get_obj_dict_text(s->d, objs_find(&s->d->objs, s->d->root)));
        if (k)
            judge(k.get());
    }
    // The counts are added once all are judged; what each definition adds
    // beyond the others is recorded as it is found.
    for (const obj_entry &e : set_aside_defs(s->d)) {
        if (e.num != s->d->root)
            continue;
        s->in_aside = true;
        bool over;
        {
            const dict_text t(aside_text(s, &e, &over));
            if (t)
                judge(t.get());
        }
        if (over) {
            uint32_t found = names_of(s, &e);
            if ((found & AN_ACTIONS) && beyond(1, &actions) > 0)
                record(s, fk_auto_action, 1, ft_open_action, e.num);
            if ((found & AN_FILES) && beyond(1, &files) > 0)
                record(s, fk_embedded_file, 1, ft_name_tree, e.num);
            if (found & AN_ACROFORM)
                note(s, fk_form, 1, ft_acroform, e.num);
        }
    }
    s->in_aside = false;
    add_count(&c->auto_actions, (int32_t)(actions - 1));
    add_count(&c->embedded_files, (int32_t)(files - 1));
}

void scan_aside_parts(scan_state *s)
{
    const int64_t max = s->d->max_num;
    s->in_aside = true;
    for (const obj_entry &e : set_aside_defs(s->d))
        if (e.num > 0 && e.num <= max && s->page_actions[e.num] != 0)
            aside_page(s, &e);
    // After the pages: a set-aside page may list annotations of its own.
    for (const obj_entry &e : set_aside_defs(s->d))
        if (e.num > 0 && e.num <= max && s->annot_marks[e.num])
            aside_annotation(s, &e);
    s->in_aside = false;
}

} // namespace quarlen
