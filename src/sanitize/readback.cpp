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
enum : unsigned char { reached_page = 1, excused_page = 2 };

// How many of the input's pages the output still reaches, and how many it
// must: each page by its number (objects keep their numbers), each page
// written inline by its node (the output's node must hold as many), a
// page the writer wrote as null excused. False without memory for the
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
    for (int64_t n : in.excused)
        mark(n, excused_page);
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
        if (n < 0 || n > top || (marks[n] & excused_page))
            continue;
        ++*want;
        *kept += (marks[n] & reached_page) != 0;
    }
    for (int64_t n : in.inline_nodes) {
        if (n < 0 || n > top || (marks[n] & excused_page))
            continue;
        ++*want;
        if (held[n] > 0) { // one of the node's inline pages there for this one
            held[n]--;
            ++*kept;
        }
    }
    return true;
}

} // namespace

input_facts::~input_facts()
{
    pages.release();
    inline_nodes.release();
    excused.release();
}

bool take_facts(doc *d, growable<int64_t, int64_t, 16> *nulled, input_facts *f)
{
    f->max_num = d->max_num;
    f->catalog_has_entries = catalog_shape(d) == 1;
    bool held = true;
    for (const inline_page &p : d->inline_pages)
        held &= f->inline_nodes.push(p.node);
    f->pages = d->pages;
    d->pages = {};
    f->excused = *nulled;
    *nulled = {};
    return held;
}

int check_read_back(const doc *back, const input_facts &in, int mode, const char *in_path)
{
    const int shape = catalog_shape(back);
    if (in.catalog_has_entries && shape != 1) {
        set_error(shape == 0 ? "sanitized copy has an empty document catalog \xe2\x80\x94 nothing written: %s"
                             : "sanitized copy has no document catalog \xe2\x80\x94 nothing written: %s",
                  in_path);
        return 0;
    }
    int64_t kept = 0, want = 0;
    if (!pages_reached(back, in, &kept, &want))
        return 0; // counted: the caller says "out of memory"
    if (kept < want) {
        set_error("sanitized copy reads back with %lld of %lld pages: it would lose pages "
                  "\xe2\x80\x94 nothing written: %s",
                  (long long)kept, (long long)want, in_path);
        return 0;
    }
    scan_counts c;
    scan_document(back, &c);
    char left[96] = "";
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
    if (left[0]) {
        set_error("sanitized copy still holds %s \xe2\x80\x94 nothing written: %s", left, in_path);
        return 0;
    }
    return 1;
}

} // namespace quarlen
