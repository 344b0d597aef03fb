// Temporary weak placeholders so the library links while its subsystems are
// being written; each real definition overrides its placeholder.
#include "api/api.h"
#include "inflate/inflate.h"
#include "lex/lex.h"
#include "load/load.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"

// Weak linkage makes the linker take an ordinary definition over this one without a
// duplicate-symbol error. The match is by mangled name, so parameter types must agree with the
// real function's, or both stay as separate functions.
#define WEAK __attribute__((weak))

namespace quarlen {
// Gives pos back unchanged, as if no white space stood there.
WEAK int64_t skip_ws(const char *, int64_t pos, int64_t) { return pos; }
WEAK int kw_at(const char *, int64_t, int64_t, const char *) { return 0; }
// Offset 0 is a valid match, so "not found" has to be -1.
WEAK int64_t find_kw(const char *, int64_t, int64_t, const char *) { return -1; }
WEAK int64_t find_name(const char *, int64_t, int64_t, int64_t, const char *) { return -1; }
WEAK int64_t find_name_top(const char *, int64_t, int64_t, int64_t) { return -1; }
WEAK int64_t find_dict_close(const char *, int64_t, int64_t) { return -1; }
WEAK int64_t dict_stream_kw(const char *, int64_t, int64_t) { return -1; }
WEAK int64_t skip_pdf_value(const char *, int64_t, int64_t) { return -1; }
WEAK char *dict_text_at(const char *, int64_t, int64_t) { return nullptr; }
WEAK char *get_obj_dict_text(const doc *, const obj_entry *) { return nullptr; }
WEAK int obj_has_js(const doc *, const obj_entry *) { return 0; }
WEAK int count_aa_dict_entries(const char *) { return 0; }
WEAK int64_t parse_int_at(const char *, int64_t, int64_t *) { return -1; }
WEAK int64_t read_int_adv(const char *, int64_t, int64_t *) { return -1; }
WEAK int64_t collect_ref_list(const char *, int64_t, const objvec *, const char *, int64_t,
                              int64_t, const char *, int64_t *, int64_t) { return -1; }
WEAK int strip_dict_entry(char *, const char *) { return 0; }
// Hands the caller's own text back, not null, so an assignment from the result keeps the pointer.
WEAK char *dict_append_before_close(char *text, const char *) { return text; }

WEAK void discover_trailer(doc *) {}
WEAK void discover_objects(doc *) {}
WEAK void settle_streams(doc *) {}
WEAK void expand_object_streams(doc *) {}
WEAK void select_objects(doc *) {}
WEAK int is_encrypted(const doc *) { return 0; }
WEAK void settle_catalog_info(doc *) {}
WEAK void read_page_tree(doc *) {}

// Sets the length even though it fails, so a caller reading it after -1 finds 0 and not an
// uninitialised value.
WEAK int inflate_decompress(const unsigned char *, int64_t, unsigned char *, int64_t,
                            int64_t *out_len) { *out_len = 0; return -1; }

// With all counts zero, scan_report prints false and 0 throughout.
WEAK void scan_document(const doc *, scan_counts *c) { *c = scan_counts{0, 0, 0, 0}; }
WEAK int64_t count_name_tree_leaf_pairs(const doc *, int64_t, unsigned char *, unsigned char *) { return 0; }
WEAK int probe_js(const char *, int64_t) { return 0; }

// Every path returns 0, the exports' failure value, so no caller takes the unwritten output for a
// finished copy.
WEAK int sanitize_run(const char *in, const char *out, int)
{
    if (!in || !out) {
        set_error("NULL path argument");
        return 0;
    }
    doc d;
    // No doc_free here: a failed load keeps nothing and has already set its message.
    if (doc_load(in, &d) != 0)
        return 0;
    doc_free(&d);
    set_error("out of memory");
    return 0;
}
} // namespace quarlen
