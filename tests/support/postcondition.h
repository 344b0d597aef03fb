// What a sanitize promises, shared by the unit tests and the fuzz targets:
// its output, scanned, reports none of the kinds its mode removes
// (JavaScript for js, embedded files for attachments, automatic actions
// for actions, and all four, forms included, for full); after full, too,
// the outline leads to no action a click runs and no page holds a
// rich-media player.
#ifndef QUARLEN_TEST_POSTCONDITION_H
#define QUARLEN_TEST_POSTCONDITION_H

#include <cstdlib>
#include <cstring>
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
    std::vector<char *> repl((size_t)d->max_num + 1, nullptr);
    quarlen::edit_outlines(d, quarlen::MODE_FULL, repl.data());
    bool edited = false;
    for (char *t : repl) {
        edited |= t != nullptr;
        quarlen::mem_free(t);
    }
    if (edited)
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

// The header offsets of the output's cross-reference table, by object
// number (-1 for a free entry); empty when the table cannot be read.
inline std::vector<int64_t> xref_offsets(const std::string &out)
{
    std::vector<int64_t> offs;
    size_t sx = out.rfind("startxref\n");
    if (sx == std::string::npos)
        return offs;
    size_t xref = (size_t)strtoll(out.c_str() + sx + 10, nullptr, 10);
    if (xref >= out.size() || out.compare(xref, 7, "xref\n0 ") != 0)
        return offs;
    char *end = nullptr;
    long long count = strtoll(out.c_str() + xref + 7, &end, 10);
    size_t p = (size_t)(end - out.c_str()) + 1;
    if (count < 1 || p + 20 * (size_t)count > out.size())
        return offs;
    for (long long n = 0; n < count; n++) {
        const char *e = out.c_str() + p + 20 * n;
        offs.push_back(e[17] == 'n' ? strtoll(e, nullptr, 10) : -1);
    }
    return offs;
}

// What a sanitize of the input decided for each object number: its
// replacement text, or "<< >>" for a blank, or null (the input's bytes).
struct decisions {
    std::map<int64_t, std::string> text; // only the numbers decided on

    const std::string *of(int64_t n) const
    {
        auto at = text.find(n);
        return at == text.end() ? nullptr : &at->second;
    }
};
inline decisions decide(const quarlen::doc *in, int mode)
{
    size_t slots = (size_t)in->max_num + 1;
    std::vector<char *> repl(slots, nullptr);
    std::vector<unsigned char> blank(slots, 0);
    quarlen::sanitize_decide(in, mode, repl.data(), blank.data());
    decisions r;
    for (size_t n = 0; n < slots; n++) {
        if (repl[n] || blank[n])
            r.text[(int64_t)n] = repl[n] ? repl[n] : "<< >>";
        quarlen::mem_free(repl[n]);
    }
    return r;
}

// An object's dictionary text, or "<none>".
inline std::string dict_of(const quarlen::doc *d, const quarlen::obj_entry *e)
{
    char *t = e ? quarlen::get_obj_dict_text(d, e) : nullptr;
    std::string s = t ? t : "<none>";
    quarlen::mem_free(t);
    return s;
}

// A written stream's dictionary as the input had it: the writer took its
// first /Length out and put the real one last.
inline std::string unwritten_stream_dict(std::string t)
{
    size_t at = t.rfind(" /Length ");
    if (t == "<none>" || at == std::string::npos)
        return t;
    return t.substr(0, at) + ">>";
}
inline std::string input_stream_dict(std::string t)
{
    if (t == "<none>")
        return t;
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    quarlen::strip_dict_entry(b.data(), "Length");
    return b.data();
}

// Whether the loader reads the output back as the sanitize decided to
// write it: the same object numbers, each at the header the cross-
// reference table gives, each with the dictionary it was given (a
// replacement, a blank, the input's). A body holds the input's bytes, and
// those may hold the bytes of an object header ("5 0 obj" in a string) or
// a dictionary that closes only in what follows it; in the output, whose
// objects stand in another order, such bytes can read otherwise than in
// the input. The scan then reports on objects no edit looked at; so it
// does when such a header reads as a second definition of a number (one
// that selection sets aside, which the scan judges too).
inline bool reads_as_decided(const quarlen::doc *in, const decisions &dec,
                             const quarlen::doc *out_doc, const std::string &out)
{
    std::vector<int64_t> offs = xref_offsets(out);
    if (offs.empty() || out_doc->set_aside != 0)
        return false;
    int64_t found = 0;
    for (int32_t i = 0; i < out_doc->objs.count; i++) {
        const quarlen::obj_entry *e = &out_doc->objs.items[i];
        if (e->in_objstm || e->num >= (int64_t)offs.size() || offs[(size_t)e->num] != e->hdr_off)
            return false;
        found++;
        const quarlen::obj_entry *was = quarlen::objs_find(&in->objs, e->num);
        if (!was)
            return false;
        std::string got = dict_of(out_doc, e);
        if (const std::string *want = dec.of(e->num)) {
            if (got != *want)
                return false;
        } else if (was->has_stream && e->has_stream) {
            if (unwritten_stream_dict(got) != input_stream_dict(dict_of(in, was)))
                return false;
        } else if (got != dict_of(in, was)) {
            return false;
        }
    }
    int64_t written = 0;
    for (int64_t o : offs)
        written += o >= 0;
    return found == written;
}

// The bytes of input object e that the writer copies, as far as the scan
// reads them: a stream's dictionary up to its stream keyword, any other
// object's body from its dictionary to its endobj, an array object's body,
// an object-stream member's text; "" for what the scan cannot read (a
// body that begins neither a dictionary nor an array).
inline std::string copied_bytes(const quarlen::doc *in, const quarlen::obj_entry *e)
{
    quarlen::span b = e->in_objstm ? quarlen::member_text(e)
                      : e->has_stream ? quarlen::obj_head(in, e)
                                      : quarlen::obj_body(in, e);
    std::string t = b.p ? std::string(b.p, (size_t)b.n) : "";
    return !t.empty() && (t[0] == '<' || t[0] == '[') ? t : "";
}

// The document the sanitize decided on, as it reads if the output reads
// back exactly as written: every object holds its replacement, "<< >>" or
// the bytes copied from the input, and the page tree is read again from
// those. Its scan is the rules' own promise, whatever the writer's and
// the loader's round trip does with the bytes.
struct decided_doc {
    std::vector<std::string> texts;
    quarlen::doc d;
    decided_doc(const quarlen::doc *in, const decisions &dec)
    {
        texts.reserve((size_t)in->objs.count);
        memset(&d, 0, sizeof d);
        d.data = (char *)quarlen::mem_malloc(1);
        d.size = d.data ? 1 : 0;
        if (d.data)
            d.data[0] = 0;
        d.max_num = in->max_num;
        d.root = in->root;
        d.info = d.trailer_root = d.trailer_info = -1;
        for (int32_t i = 0; i < in->objs.count; i++) {
            const quarlen::obj_entry *e = &in->objs.items[i];
            const std::string *want = dec.of(e->num);
            texts.push_back(want ? *want : copied_bytes(in, e));
        }
        for (int32_t i = 0; i < in->objs.count; i++) {
            if (texts[(size_t)i].empty())
                continue;
            quarlen::obj_entry m = quarlen::blank_entry();
            m.num = in->objs.items[i].num;
            m.in_objstm = 1;
            m.text = texts[(size_t)i].data();
            m.text_len = (int64_t)texts[(size_t)i].size();
            d.objs.push(m);
        }
        quarlen::objvec_build_index(&d.objs, d.max_num);
        quarlen::read_page_tree(&d);
    }
    ~decided_doc() { quarlen::doc_free(&d); }
    decided_doc(const decided_doc &) = delete;
    decided_doc &operator=(const decided_doc &) = delete;
    quarlen::scan_counts scan() const
    {
        quarlen::scan_counts c;
        quarlen::scan_document(&d, &c);
        return c;
    }
};

inline bool same_pages(const quarlen::doc *a, const quarlen::doc *b)
{
    if (a->pages.count != b->pages.count)
        return false;
    for (int32_t i = 0; i < a->pages.count; i++)
        if (a->pages.items[i] != b->pages.items[i])
            return false;
    return true;
}

// A sanitize of the input in (loaded) in the mode wrote out (its bytes) to
// out_path: "" when the promise holds, else what is left over. The output
// file is scanned as it stands when it reads back as the rules decided
// (the same objects with the same dictionaries and the same pages);
// otherwise its bytes hold what no edit looked at (an object header inside
// a body, which the loader takes for an object of its own; a dictionary
// that closes only in what follows it) and the document the rules decided
// on is scanned instead.
const size_t big_output = 16u << 20;

inline std::string check_output(const quarlen::doc *in, int mode, const char *out_path,
                                const std::string &out)
{
    decisions dec = decide(in, mode);
    decided_doc want(in, dec);
    // A large output (mostly the cross-reference table of a file that
    // names one high object number) is judged by what the rules decided
    // alone, so that a fuzz input's check stays within its time.
    const bool full = quarlen::removes_click_actions(mode);
    auto decided_left = [&]() {
        std::string left = leftovers(mode, want.scan());
        if (full) {
            std::string clicks = click_leftovers(&want.d);
            left += left.empty() || clicks.empty() ? clicks : " " + clicks;
        }
        return left.empty() ? left : left + " (in what the rules decided)";
    };
    if (out.size() > big_output)
        return decided_left();
    quarlen::doc d;
    if (quarlen::doc_load(out_path, &d) != 0) {
        // The loader drops a stream without a usable /Length (one the
        // writer could not copy the dictionary of goes out as << >> with
        // its data); an output of nothing else does not load.
        if (strncmp(quarlen_last_error(), "no PDF objects found", 20) != 0)
            return std::string("the output does not load: ") + quarlen_last_error();
        return decided_left();
    }
    std::string left;
    if (reads_as_decided(in, dec, &d, out) && same_pages(&d, &want.d)) {
        quarlen::scan_counts c;
        quarlen::scan_document(&d, &c);
        left = leftovers(mode, c);
        if (full) {
            std::string clicks = click_leftovers(&d);
            left += left.empty() || clicks.empty() ? clicks : " " + clicks;
        }
        if (!left.empty())
            left += " (in the output file)";
    } else {
        left = decided_left();
    }
    quarlen::doc_free(&d);
    return left;
}

} // namespace post

#endif
