// The check of a sanitize's output before it is put in place. The edits
// decide on the input's objects, but what a reader gets is the file the
// writer made: a body copied whole can hold bytes that read, in the new
// order of the objects, as a header of another object, a dictionary that
// closes only in what follows, or an /Encrypt entry; what the edits left can
// read as what they removed. So the output is loaded again from its own
// bytes, as any later reader will load it, and held to what the run
// promises: it opens, its catalog is still a dictionary with entries, its
// page tree still reaches every page, and its scan reports none of the
// mode's kinds. A copy that fails is not written.
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "lex/lex.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"

namespace quarlen {

namespace {

// The catalog's dictionary: 1 with an entry at its own level, 0 without
// ("<< >>", or one holding only what a reader passes over), -1 when the
// object is missing or is no dictionary ("null" and the like).
int catalog_shape(const doc *d)
{
    const obj_entry *e = objs_find(&d->objs, d->root);
    span t = e ? obj_dict(d, e) : span{nullptr, 0};
    dict_entries w;
    if (!t.p || !dict_entries_begin(&w, t, 0))
        return -1;
    dict_entry first;
    return dict_entries_next(&w, &first) ? 1 : 0;
}

// Marks by object number in the output's page tree.
enum : unsigned char { reached_page = 1 };

// How many of the input's pages the output still reaches, and how many it
// must: each page by its number (objects keep their numbers), each page
// written inline by its node (the output's node must hold as many). False
// without memory for the
// marks (counted).
bool pages_reached(const doc *back, const input_facts &in, int64_t *kept, int64_t *want)
{
    const int64_t top = back->max_num > in.max_num ? back->max_num : in.max_num;
    mem_owner<unsigned char[]> marks((unsigned char *)mem_calloc((size_t)top + 1, 1));
    if (!marks)
        return false;
    auto mark = [&](int64_t n, unsigned char m) {
        if (n >= 0 && n <= top)
            marks[n] |= m;
    };
    for (int64_t n : back->pages)
        mark(n, reached_page);
    mem_owner<int32_t[]> held; // inline pages per node, in the output
    if (in.inline_nodes.count > 0) {
        held.reset((int32_t *)mem_calloc((size_t)top + 1, sizeof(int32_t)));
        if (!held)
            return false;
        for (const inline_page &p : back->inline_pages)
            if (p.node >= 0 && p.node <= top)
                held[p.node]++;
    }
    *kept = *want = 0;
    for (int64_t n : in.pages) {
        if (n < 0 || n > top)
            continue;
        ++*want;
        *kept += (marks[n] & reached_page) != 0;
    }
    for (int64_t n : in.inline_nodes) {
        if (n < 0 || n > top)
            continue;
        ++*want;
        if (held[n] > 0) { // one of the node's inline pages there for this one
            held[n]--;
            ++*kept;
        }
    }
    return true;
}

// After full: whether a second pass of the outline edits would still take
// something out of the copy (an action a click runs that its outline leads
// to). -1 without memory (counted).
int outline_clicks_left(const doc *back)
{
    decisions dec(back->max_num);
    if (!dec.ok())
        return -1;
    edit_outlines(back, MODE_FULL, &dec);
    if (!dec.ok())
        return -1; // a text it would have stored was lost
    return dec.next_stored(0) <= back->max_num ? 1 : 0;
}

// After full: whether a page of the copy still lists a rich-media player,
// by reference or inline, in any of its /Annots lists. Each page, each
// array object that holds a list and each annotation object is read once,
// however many pages name it, so a list shared by every page costs its
// length once. -1 without memory (counted).
enum : unsigned char { page_read = 1, list_read = 2, annot_read = 4 };

// Whether the name /RichMedia stands in any object of the copy outside
// stream data (a dictionary, an array object's body, an object-stream
// member): where it does not, no page can list a player, by reference or
// inline, and the pages are not read at all (their lists would be read
// again otherwise, about the file once more). Stream data, most of a large
// file, are no annotation and are not searched.
bool names_rich_media(const doc *back)
{
    for (int32_t i = 0; i < back->objs.count; i++) {
        const obj_entry *e = &back->objs.items[i];
        const span t = e->in_objstm ? member_text(e) : e->has_stream ? obj_head(back, e) : obj_body(back, e);
        if (t.p && find_name(t, 0, pdf::RichMedia) >= 0)
            return true;
    }
    return false;
}

int rich_media_left(const doc *back)
{
    if (!names_rich_media(back))
        return 0;
    mem_owner<unsigned char[]> seen((unsigned char *)mem_calloc((size_t)back->max_num + 1, 1));
    if (!seen)
        return -1;
    // Marks n as read in the role given; false when it was already.
    auto first_time = [&](int64_t n, unsigned char role) {
        if (n < 0 || n > back->max_num || (seen[n] & role))
            return false;
        seen[n] |= role;
        return true;
    };
    ref_vec refs{};
    span_vec inl{};
    auto rich = [](span a) { return a.p && (classify_annot_all(a) & ANNOT_RICH_MEDIA) != 0; };
    int found = 0;
    for (int32_t i = 0; i < back->pages.count && found == 0; i++) {
        const int64_t n = back->pages.items[i];
        if (!first_time(n, page_read))
            continue;
        mem_owner<char[]> page(get_obj_dict_text(back, objs_find(&back->objs, n)));
        if (!page)
            continue;
        const span t = {page.get(), (int64_t)strlen(page.get())};
        for (int64_t at = find_name(t, 0, pdf::Annots); at >= 0 && found == 0;
             at = find_name(t, at + 1, pdf::Annots)) {
            const int64_t holder = ref_list_holder(back, t, at, pdf::Annots);
            if (holder > 0 && !first_time(holder, list_read))
                continue;
            if (collect_annots(back, t, at, &refs, &inl) == -2) {
                found = -1;
                break;
            }
            for (const span &a : inl)
                found |= rich(a);
            for (int64_t k = 0; k < refs.count && found == 0; k++) {
                if (!first_time(refs.items[k], annot_read))
                    continue;
                mem_owner<char[]> a(get_obj_dict_text(back, objs_find(&back->objs, refs.items[k])));
                found |= rich({a.get(), a ? (int64_t)strlen(a.get()) : 0});
            }
        }
    }
    refs.release();
    inl.release();
    return found;
}

} // namespace

input_facts::~input_facts()
{
    pages.release();
    inline_nodes.release();
}

bool take_facts(doc *d, input_facts *f)
{
    f->max_num = d->max_num;
    f->catalog_has_entries = catalog_shape(d) == 1;
    bool held = true;
    for (const inline_page &p : d->inline_pages)
        held &= f->inline_nodes.push(p.node);
    f->pages = d->pages;
    d->pages = {};
    return held;
}

bool check_read_back(const doc *back, const input_facts &in, int mode, const char *in_path)
{
    const int shape = catalog_shape(back);
    if (in.catalog_has_entries && shape != 1) {
        set_error(shape == 0 ? "sanitized copy has an empty document catalog \xe2\x80\x94 nothing written: %s"
                             : "sanitized copy has no document catalog \xe2\x80\x94 nothing written: %s",
                  in_path);
        return false;
    }
    int64_t kept = 0, want = 0;
    if (!pages_reached(back, in, &kept, &want))
        return false; // counted: the caller says "out of memory"
    if (kept < want) {
        set_error("sanitized copy reads back with %lld of %lld pages: it would lose pages "
                  "\xe2\x80\x94 nothing written: %s",
                  (long long)kept, (long long)want, in_path);
        return false;
    }
    scan_counts c;
    scan_document(back, &c);
    char left[160] = "";
    auto add = [&left](bool still, const char *what) {
        if (!still)
            return;
        if (left[0])
            strcat(left, ", ");
        strcat(left, what);
    };
    add((mode & MODE_JS) && c.javascript, "javascript");
    add((mode & MODE_ATTACHMENTS) && c.embedded_files != 0, "embedded files");
    add((mode & MODE_ACTIONS) && c.auto_actions != 0, "automatic actions");
    add((mode & MODE_FORMS) && c.forms, "a form");
    if (removes_click_actions(mode)) {
        // What full removes and the report has no field for.
        const int clicks = outline_clicks_left(back);
        const int players = clicks < 0 ? -1 : rich_media_left(back);
        if (clicks < 0 || players < 0)
            return false; // counted: the caller says "out of memory"
        add(clicks == 1, "an outline action a click runs");
        add(players == 1, "a rich-media player");
    }
    if (left[0]) {
        set_error("sanitized copy still holds %s \xe2\x80\x94 nothing written: %s", left, in_path);
        return false;
    }
    return true;
}

} // namespace quarlen
