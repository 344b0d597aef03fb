// Risk scanning: fills the four results of a scan from a loaded document.
#ifndef QUARLEN_SCAN_SCAN_H
#define QUARLEN_SCAN_SCAN_H

#include <cstdint>

#include "base/base.h"
#include "base/growable.h"

namespace quarlen {

struct doc;

struct scan_counts {
    int32_t javascript;     // flag
    int32_t embedded_files; // count
    int32_t auto_actions;   // count
    int32_t forms;          // flag
};

void scan_document(const doc *d, scan_counts *counts);

struct findings;
// scan_document, recording what it counts into f.
void scan_explain(const doc *d, scan_counts *counts, findings *f);

// ---- findings: what each count of a scan is made of -------------------------
//
// A scan given a findings sink records, at each place it adds to a count or
// sets a flag, what it added and why. Each count is then the sum of its
// findings' counts (plus what the sink could not hold, kept in omitted) and
// each flag is set exactly when a finding of its kind exists, whatever the
// file holds: the scan's judges are the only source of either.
enum finding_kind : uint8_t {
    fk_javascript,    // the javascript flag
    fk_embedded_file, // embedded_files
    fk_auto_action,   // auto_actions
    fk_form,          // the forms flag
    fk_rich_media,    // a rich-media player: in no count, reported only
    fk_kinds,
};
enum finding_trigger : uint8_t {
    ft_open_action,      // the catalog's /OpenAction: the document opens
    ft_document_aa,      // an entry of the catalog's /AA (key: WC, WS, DS, WP, DP)
    ft_page_aa,          // an entry of a page's /AA (key: O, C)
    ft_annotation,       // an annotation on a page
    ft_name_tree,        // the catalog's name dictionary (/JavaScript, /EmbeddedFiles)
    ft_associated_files, // an /AF array
    ft_acroform,         // the catalog's /AcroForm
    ft_object,           // an object's own names, found by the sweep over every object
    ft_annotation_aa,    // an annotation's /AA entries that fire with no click (PO PC PV PI, a field's F C)
};
struct finding {
    int64_t count;  // what it adds to its kind's count (1 for a flag)
    int64_t object; // where: an object number, 0 when none is known
    int32_t page;   // the index in the page list, -1 when none
    uint8_t kind;
    uint8_t trigger;
    bool again;     // a page or annotation listed again adds what its first listing did
    bool aside;     // from a definition the loader set aside (an earlier revision)
    bool xfa;       // a form whose /AcroForm holds /XFA
    char key[12];   // the /AA entry's name, "" when none
    char action[24]; // the action's type (/S), "destination" for a bare one, "" unknown
    char name[120]; // an embedded file's name as UTF-8, "" unknown
};
// At most this many are held; the counts of the rest go to omitted, so the
// sink (and the report made from it) stays within a bound whatever the file.
const int32_t max_findings = 4096;
struct findings {
    growable<finding, int32_t, 64> items;
    int64_t omitted[fk_kinds];
    int64_t budget; // bytes still to be read for details (types, names)
};
void findings_init(findings *f, const doc *d);
void findings_free(findings *f);
// A new finding of the kind adding count, zeroed but for those two (page
// -1); null when the sink is full, its count then kept in omitted, or
// when it cannot grow (counted: the scan fails).
finding *findings_add(findings *f, uint8_t kind, int64_t count);
// Keeps, of what was recorded since mark (items.count then, with omitted
// as it was then in omitted_then), findings of each kind k with keep[k]
// >= 0 adding up to at most keep[k]: the first ones, the last of them cut
// down. For a definition that adds only what it shows beyond another.
void findings_keep(findings *f, int32_t mark, const int64_t *omitted_then, const int64_t *keep);

// Details read from the document for a finding, within f's budget; each
// leaves the field empty when the bytes do not tell.
// The type of the action the value at v of t is: its /S, or "destination"
// for a bare destination (an array, a page to go to).
void finding_action_type(findings *f, const doc *d, span t, int64_t v, finding *x);
// A file specification object's name (/UF, else /F) into x->name.
void finding_file_name(findings *f, const doc *d, int64_t filespec, finding *x);
// The same of a file specification's dictionary text ("<<" first).
void finding_spec_name(span t, finding *x);
// The string token at `at` in t as UTF-8 (UTF-16BE with its mark, else
// PDFDocEncoding taken as Latin-1), at most cap - 1 bytes, NUL-ended.
void pdf_string_utf8(span t, int64_t at, char *out, size_t cap);
// One finding per entry of the /AA dictionary the value at v of t gives,
// as the judge counted them (entries in all), each a copy of proto with
// its key and its action's type; what the walk cannot match to an entry
// is one finding for the rest, so that they add up to entries.
void findings_aa_entries(findings *f, const doc *d, span t, int64_t v, int entries, const finding &proto);

// Pairs of the embedded-files name tree at node n and below; marks visited
// nodes in tree_marks and referenced values in spec_marks (may be null).
// With f set, each pair is a finding of an embedded file (proto's where).
int64_t count_name_tree_leaf_pairs(const doc *d, int64_t n, unsigned char *tree_marks,
                                   unsigned char *spec_marks, findings *f = nullptr);

// The same for a tree whose root is the dictionary text tree (an inline
// one): its pairs, and those of every node its /Kids reach.
int64_t count_inline_name_tree(const doc *d, span tree, unsigned char *tree_marks,
                               unsigned char *spec_marks, findings *f = nullptr);

// Counts the key and value pairs of the /Names array whose key's slash is
// at names_off in t, marking referenced values in spec_marks (may be
// null) when they are at most max_num.
// With f set, each pair is a finding of an embedded file named by its key.
int64_t count_name_pairs(span t, int64_t names_off, int64_t max_num, unsigned char *spec_marks,
                         findings *f = nullptr);


} // namespace quarlen

#endif
