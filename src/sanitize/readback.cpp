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
#include "lex/lex.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"

namespace quarlen {

namespace {

// The catalog's dictionary: 1 with entries, 0 empty ("<< >>"), -1 when the
// object is missing or is no dictionary ("null" and the like).
int catalog_shape(const doc *d)
{
    const obj_entry *e = objs_find(&d->objs, d->root);
    span t = e ? obj_dict(d, e) : span{nullptr, 0};
    if (!t.p || t.n < 4)
        return -1;
    return skip_ws(t, 2) < t.n - 2 ? 1 : 0;
}

int64_t page_count(const doc *d) { return (int64_t)d->pages.count + d->inline_pages.count; }

} // namespace

input_facts facts_of(const doc *d)
{
    input_facts f;
    f.pages = page_count(d);
    f.catalog_has_entries = catalog_shape(d) == 1;
    return f;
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
    if (page_count(back) < in.pages) {
        set_error("sanitized copy reads back with %lld of %lld pages: it would lose pages "
                  "\xe2\x80\x94 nothing written: %s",
                  (long long)page_count(back), (long long)in.pages, in_path);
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
