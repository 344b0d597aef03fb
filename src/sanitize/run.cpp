// One sanitize run: load, decide per object number what is written, write,
// read the written bytes back and check them, then put them in place. The
// edit steps only fill its decisions; the writer alone opens the output,
// and the output reaches its target only once the read-back has passed.
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "lex/lex.h"
#include "load/load.h"
#include "output/output.h"
#include "sanitize/sanitize.h"
#include "sanitize/sanitize_testing.h"

namespace quarlen {

void sanitize_decide(const doc *d, int mode, decisions *dec)
{
    mem_owner<unsigned char[]> whole(whole_marks(d));
    if (!whole)
        return; // counted: the run fails
    // Every text the edits and the sweep store is cut as it is stored of
    // what the scan still counts in it, so none is read again for that.
    stored_cuts cuts;
    if (!cut_on_store(d, mode, dec, &cuts))
        return; // counted: the run fails
    edit_catalog(d, mode, dec);
    edit_pages_looking(d, mode, dec, false, whole.get());
    edit_field_triggers(d, mode, dec);
    edit_outlines(d, mode, dec);
    sweep_objects(d, mode, dec, whole.get());
    dec->filter_stores(nullptr, nullptr);
    drop_stored_annots(dec, cuts, whole.get());
    cut_script_uris(d, mode, dec);
}

namespace {

decided_damage damage = damage_none;

// A text of the seam for a replacement slot.
char *text_of(const char *t) { return dict_text_copy({t, (int64_t)strlen(t)}); }

void damage_decisions(const doc *d, decisions *dec)
{
    switch (damage) {
    case damage_none:
        return;
    case damage_catalog_empty:
        dec->store(d->root, nullptr);
        dec->mark(d->root, BLANK_EMPTY);
        return;
    case damage_catalog_null:
        dec->store(d->root, text_of("null"));
        return;
    case damage_pages_null:
        for (int64_t n : d->pages)
            dec->store(n, text_of("null"));
        for (const inline_page &p : d->inline_pages)
            dec->store(p.node, text_of("null"));
        return;
    case damage_pages_root_empty: {
        const dict_text t(get_obj_dict_text(d, objs_find(&d->objs, d->root)));
        const span text = {t.get(), t ? (int64_t)strlen(t.get()) : 0};
        int64_t at = t ? find_name(text, 0, "Pages") : -1;
        if (at >= 0) {
            int64_t cursor = past_name(at, "Pages");
            const int64_t n = read_int_adv(text, &cursor);
            dec->store(n, nullptr);
            if (n >= 1 && n <= d->max_num)
                dec->mark(n, BLANK_EMPTY);
        }
        return;
    }
    case damage_edits_undone:
        for (int64_t n = 0; n <= d->max_num; n++) {
            dec->store(n, nullptr);
            dec->mark(n, BLANK_NONE);
        }
        return;
    case damage_encrypt_named:
        for (int64_t n = d->max_num; n >= 1; n--)
            if (n != d->root && objs_find(&d->objs, n)) {
                dec->store(n, text_of("<< /Encrypt 1 0 R >>"));
                return;
            }
        return;
    }
}

} // namespace

void sanitize_damage_for_testing(decided_damage what) { damage = what; }

namespace {

// The edits and the write: the output made, not yet in place, in *made.
// The decisions live only for this: the read-back that follows needs
// none of them.
int decide_and_write(const doc *d, const char *out_path, int mode, unsigned long failures,
                     out_made *made)
{
    // One slot per object number 0 .. max_num, however sparse the numbers.
    decisions dec(d->max_num);
    if (!dec.ok()) {
        set_error("out of memory");
        return 0;
    }

    // Decided once, over the document as the input has it. Where a cut
    // makes the copy read otherwise than the input (a page tree or a list
    // that an entry's broken value hid), the read-back of the written
    // bytes refuses it.
    sanitize_decide(d, mode, &dec);
    if (mem_failures() != failures) {
        // An object the load could not hold, or an edit skipped for want of
        // memory, would leave active content in a file reported as clean.
        set_error("out of memory");
        return 0;
    }
    damage_decisions(d, &dec);
    return write_output_made(d, dec, out_path, made);
}

// The load's message, kept before a message of the run replaces it.
struct message_copy {
    char text[sizeof g_err];
    message_copy() { memcpy(text, g_err, sizeof text); }
};

} // namespace

int sanitize_doc(doc *d, const char *in_path, const char *out_path, int mode,
                 unsigned long failures)
{
    out_made made;
    if (!decide_and_write(d, out_path, mode, failures, &made)) {
        doc_free(d);
        return 0;
    }
    // The output is read back as any reader will read it, from its own
    // bytes. An output that went to its file no longer points into the
    // input, which is freed first; one held for a pipe is copied out of
    // what the writer holds (references into the input among it), which
    // is dropped then, and it is that copy which is written.
    doc back = {};
    doc_guard free_back(&back);
    const bool held = !sink_streams(made.sink.get());
    int loaded = -1;
    if (held) {
        loaded = doc_load_pieces(out_made_read, &made, (int64_t)made.size, out_path, &back);
        out_made_drop(&made);
    }
    input_facts facts;
    take_facts(d, &facts); // a failure is counted, and fails below
    doc_free(d);
    if (!held)
        loaded = doc_load_pieces(out_made_read, &made, (int64_t)made.size, out_path, &back);
    if (mem_failures() != failures) {
        set_error("out of memory");
        return 0;
    }
    if (loaded != 0) {
        message_copy why;
        set_error("sanitized copy does not open (%s) \xe2\x80\x94 nothing written: %s", why.text, in_path);
        return 0;
    }
    const bool kept = check_read_back(&back, facts, mode, in_path);
    if (mem_failures() != failures) {
        // The scan of the copy skipped what it could not hold.
        set_error("out of memory");
        return 0;
    }
    if (!kept)
        return 0;
    return out_made_commit(&made, back.data);
}

int sanitize_loaded(doc *d, const char *in_path, const char *out_path, int mode,
                    unsigned long failures)
{
    // The catalog is the one object a reader must have: a copy without it
    // opens nowhere, so it is refused rather than reported as written. A
    // load that ran out of memory may have lost it, and says so instead.
    if (mem_failures() != failures) {
        set_error("out of memory");
        return 0;
    }
    if (!objs_find(&d->objs, d->root)) {
        set_error("no document catalog found \xe2\x80\x94 nothing written: %s", in_path);
        return 0;
    }
    return sanitize_doc(d, in_path, out_path, mode, failures);
}

int sanitize_run(const char *in_path, const char *out_path, int mode)
{
    if (!in_path || !out_path) {
        set_error("NULL path argument");
        return 0;
    }
    unsigned long failures = mem_failures();
    doc d;
    if (doc_load(in_path, &d) != 0)
        return 0; // the load set the message and kept nothing
    doc_guard free_d(&d); // freed by the run before its read-back, else here
    return sanitize_loaded(&d, in_path, out_path, mode, failures);
}

} // namespace quarlen
