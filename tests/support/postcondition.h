// What a sanitize promises, shared by the unit tests and the fuzz targets,
// checked on the file it wrote: that file opens, keeps the input's pages
// and a catalog with entries, and, scanned, reports none of the kinds its
// mode removes (JavaScript for js, embedded files for attachments, automatic actions
// for actions, and all four, forms included, for full); after full, too,
// the outline leads to no action a click runs and no page holds a
// rich-media player.
#ifndef QUARLEN_TEST_POSTCONDITION_H
#define QUARLEN_TEST_POSTCONDITION_H

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "base/base.h"
#include "load/load.h"
#include "quarlen.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"

namespace post {

// The kinds of the mode that a scan still reports, named as in the report
// and separated by spaces; "" when the promise holds.
inline std::string leftovers(int mode, const quarlen::scan_counts &c)
{
    std::string left;
    auto add = [&](bool bad, const char *what) {
        if (bad)
            left += left.empty() ? what : std::string(" ") + what;
    };
    add((mode & quarlen::MODE_JS) && c.javascript, "javascript");
    add((mode & quarlen::MODE_ATTACHMENTS) && c.embedded_files != 0, "embedded_files");
    add((mode & quarlen::MODE_ACTIONS) && c.auto_actions != 0, "auto_actions");
    add((mode & quarlen::MODE_FORMS) && c.forms, "forms");
    return left;
}

// The scan of the file at path: false when it does not load.
inline bool scan_path(const char *path, quarlen::scan_counts *c)
{
    quarlen::doc d;
    if (quarlen::doc_load(path, &d) != 0)
        return false;
    quarlen::scan_document(&d, c);
    quarlen::doc_free(&d);
    return true;
}

// What full removes and the report has no field for, still in d: actions
// a click runs that the outline leads to (a second pass of the outline
// edits would take something out), and rich-media annotations on a page.
inline std::string click_leftovers(const quarlen::doc *d)
{
    std::string left;
    quarlen::decisions dec(d->max_num);
    quarlen::edit_outlines(d, quarlen::MODE_FULL, &dec);
    if (dec.next_stored(0) <= d->max_num)
        left = "click actions";
    // Every /Annots list of each page, read as the scan and a reader read
    // it: the references at the list's own level and the annotations
    // written inline in it.
    quarlen::ref_vec refs{};
    quarlen::span_vec inl{};
    auto rich = [](quarlen::span a) {
        return a.p && (quarlen::classify_annot_all(a) & quarlen::ANNOT_RICH_MEDIA);
    };
    bool found = false;
    for (int32_t i = 0; i < d->pages.count && !found; i++) {
        char *p = quarlen::get_obj_dict_text(d, quarlen::objs_find(&d->objs, d->pages.items[i]));
        const quarlen::span t = {p, p ? (int64_t)strlen(p) : 0};
        for (int64_t at = p ? quarlen::find_name(t, 0, quarlen::pdf::Annots) : -1; at >= 0 && !found;
             at = quarlen::find_name(t, at + 1, quarlen::pdf::Annots)) {
            refs.count = 0;
            inl.count = 0;
            quarlen::collect_annots(d, t, at, &refs, &inl);
            for (const quarlen::span &a : inl)
                found |= rich(a);
            for (int64_t k = 0; k < refs.count && !found; k++) {
                char *a = quarlen::get_obj_dict_text(d, quarlen::objs_find(&d->objs, refs.items[k]));
                found |= rich({a, a ? (int64_t)strlen(a) : 0});
                quarlen::mem_free(a);
            }
        }
        quarlen::mem_free(p);
    }
    refs.release();
    inl.release();
    if (found)
        left += left.empty() ? "rich media" : " rich media";
    return left;
}

// The catalog's dictionary: "entries" (one at least at its own level, as a
// reader pairs them), "empty" or "none" (missing, or no dictionary at all).
inline std::string catalog_of(const quarlen::doc *d)
{
    char *t = quarlen::get_obj_dict_text(d, quarlen::objs_find(&d->objs, d->root));
    if (!t)
        return "none";
    quarlen::dict_entries w;
    quarlen::dict_entry e;
    const bool any = quarlen::dict_entries_begin(&w, {t, (int64_t)strlen(t)}, 0) &&
                     quarlen::dict_entries_next(&w, &e);
    quarlen::mem_free(t);
    return any ? "entries" : "empty";
}

// A sanitize of the input in (loaded) in the mode wrote out_path: "" when the promise holds on the file written, else what is
// wrong with it. The file is loaded again as any reader would load it,
// never judged by what the rules decided: it must open, keep a catalog
// with entries where the input had one, reach every page of the input, and
// scan clean of the mode's kinds; after full, too, hold no action a click
// runs that the outline leads to and no rich-media player.
inline std::string check_output(const quarlen::doc *in, int mode, const char *out_path)
{
    quarlen::doc d;
    if (quarlen::doc_load(out_path, &d) != 0)
        return std::string("the output does not load: ") + quarlen_last_error();
    std::string left;
    auto add = [&left](const std::string &what) {
        if (!what.empty())
            left += left.empty() ? what : " " + what;
    };
    if (catalog_of(in) == "entries" && catalog_of(&d) != "entries")
        add("a catalog that is " + catalog_of(&d));
    // Every page of the input, by its number (the writer keeps numbers),
    // and every page written inline, by its node: none may be lost, not
    // even one whose bytes held another object.
    std::map<int64_t, int> out_pages, out_inline;
    for (int32_t i = 0; i < d.pages.count; i++)
        out_pages[d.pages.items[i]]++;
    for (const quarlen::inline_page &p : d.inline_pages)
        out_inline[p.node]++;
    int64_t want_pages = 0, kept_pages = 0;
    for (int32_t i = 0; i < in->pages.count; i++) {
        want_pages++;
        kept_pages += out_pages.count(in->pages.items[i]) != 0;
    }
    for (const quarlen::inline_page &p : in->inline_pages) {
        want_pages++;
        if (out_inline[p.node] > 0) {
            out_inline[p.node]--;
            kept_pages++;
        }
    }
    if (kept_pages < want_pages)
        add(std::to_string(kept_pages) + " of " + std::to_string(want_pages) + " pages");
    quarlen::scan_counts c;
    quarlen::scan_document(&d, &c);
    add(leftovers(mode, c));
    if (quarlen::removes_click_actions(mode))
        add(click_leftovers(&d));
    quarlen::doc_free(&d);
    return left.empty() ? left : left + " (in the output file)";
}

// Whether a failed sanitize failed closed: its message says nothing was
// written, and nothing was (out_path, removed before the run, is absent).
inline bool failed_closed(const char *message, const char *out_path)
{
    return strstr(message, "\xe2\x80\x94 nothing written") != nullptr && access(out_path, F_OK) != 0;
}

} // namespace post

#endif
