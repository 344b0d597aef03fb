// The rules shared by the scan and every sanitize mode: which names and
// kinds of object count as active content, when an action carries
// JavaScript, the bounds both sides keep, and what each mode removes. A
// sanitize must take out whatever the scan would count for its mode, so
// both sides ask these questions here and nowhere else.
#ifndef QUARLEN_RULES_RULES_H
#define QUARLEN_RULES_RULES_H

#include <cstddef>
#include <cstdint>

#include "model/model.h"

namespace quarlen {

// Mode bits of a sanitize run.
enum {
    MODE_JS = 1,
    MODE_ATTACHMENTS = 2,
    MODE_ACTIONS = 4,
    MODE_FORMS = 8,
    MODE_FULL = 15,
};

// ---- the names that matter ----------------------------------------------

// Every name the scan or a sanitize mode looks for, spelled once.
namespace pdf {
inline constexpr key JavaScript = "JavaScript";
inline constexpr key JS = "JS";
inline constexpr key OpenAction = "OpenAction";
inline constexpr key AA = "AA"; // additional (automatic) actions
inline constexpr key A = "A";   // an annotation's action
inline constexpr key AcroForm = "AcroForm";
inline constexpr key Widget = "Widget";
inline constexpr key Names = "Names";
inline constexpr key Kids = "Kids";
inline constexpr key EmbeddedFiles = "EmbeddedFiles"; // the name tree
inline constexpr key EmbeddedFile = "EmbeddedFile";   // the stream
inline constexpr key Filespec = "Filespec";
inline constexpr key FileSpecification = "FileSpecification";
inline constexpr key FileAttachment = "FileAttachment";
inline constexpr key FS = "FS";
inline constexpr key EF = "EF"; // a file specification's embedded files
inline constexpr key AF = "AF";
inline constexpr key Collection = "Collection";
inline constexpr key Annots = "Annots";
inline constexpr key RichMedia = "RichMedia"; // a Flash or video player
// The outline and the links between its items.
inline constexpr key Outlines = "Outlines";
inline constexpr key First = "First";
inline constexpr key Last = "Last";
inline constexpr key Next = "Next"; // a sibling item, or the actions after an action
inline constexpr key Prev = "Prev";
// An action's type, and the types that run, open, send or fetch something
// when a reader follows a link or an outline item.
inline constexpr key S = "S";
inline constexpr key Launch = "Launch";
inline constexpr key SubmitForm = "SubmitForm";
inline constexpr key ImportData = "ImportData";
inline constexpr key GoToR = "GoToR";
inline constexpr key GoToE = "GoToE";
// An annotation's /AA keys that no click fires (auto_trigger_keys).
inline constexpr key PO = "PO";
inline constexpr key PC = "PC";
inline constexpr key PV = "PV";
inline constexpr key PI = "PI";
inline constexpr key F = "F";
inline constexpr key C = "C";
inline constexpr key Fields = "Fields";
inline constexpr key URI = "URI"; // a URI action's type and its URI
} // namespace pdf

// What only a full sanitize removes besides forms: the actions a click runs
// (click_action) wherever a reader can follow one, and rich-media
// annotations. The exports pass fixed sets, and only full sets every bit.
inline bool removes_click_actions(int mode) { return (mode & MODE_FULL) == MODE_FULL; }

// ---- the bounds both sides keep ------------------------------------------

// Object numbers read from the catalog's /AF array.
const int64_t max_af_refs = 1024;
// Kids followed per embedded-files name-tree node.
const int64_t max_name_tree_kids = 1024;
// Actions written inside one another through /Next, followed to this
// depth; a chain nested deeper loses its /Next at that depth.
const int max_inline_actions = 16;

// ---- JavaScript ------------------------------------------------------------

// The one answer to "does this text carry JavaScript", for the scan and
// every mode: a dictionary in it, at any depth, is an action a reader runs
// a script of. That is an action of the /JavaScript type, or one with a
// /JS entry whose type is /Rendition or cannot be read as a name. A /JS
// key or a /JavaScript name anywhere else (private data, a stream's own
// dictionary) is none, nor are the bytes in a string, a comment or a
// longer name; a name written with escapes (/Java#53cript) reads as its
// bytes. A text whose brackets do not pair up, that ends inside a value or
// nests too deep for the walk is judged by its /JS and /JavaScript name
// tokens alone, erring towards a report. The document's /JavaScript name
// tree is the catalog's to judge (its name dictionary's own entry).
bool names_js(span t);
// names_js, telling in the same pass over the names whether t names /AA
// too (an annotation's text: whether its triggers need a look).
bool names_js_noting_aa(span t, bool *aa);
// The names a script is reached by, as keys for the token searches and
// the cuts of a text names_js holds.
const name_keys *js_name_keys();

// Offset of the value after the name /k whose slash is at a, white space
// skipped, or -1 when the text ends first.
int64_t value_at(span t, int64_t a, key k);

// The dictionary a value at v gives: a referenced object's dictionary text,
// or an inline one ("<<") copied from t. Null when the value is neither.
char *value_dict_text(const doc *d, span t, int64_t v);

// ---- what /OpenAction and /AA run ------------------------------------------

// The one judge of a dictionary text's /OpenAction or /AA values, for the
// scan and for every mode. Every /k name the byte search finds in t (at
// any depth) is judged, none passed over for the number before it.
struct action_verdict {
    // /AA: the names at the own level of the first value that gives a
    // dictionary holding any (each an action); an /AA nested in an inline
    // value so counted is not counted itself. 0 for /OpenAction.
    int entries;
    bool found; // some /k stands in t
    // The slash of the first /k whose value carries JavaScript: a
    // referenced object whose dictionary does (names_js), or an inline
    // value that does up to its end (to the end of t where it never
    // ends); -1 when none does.
    int64_t first_js;
    // /AA: where in t the value that gave `entries` begins, -1 when none
    // did; a report of findings reads its entries from there.
    int64_t counted = -1;
};
// What the caller asks: everything (the scan), or only whether an /AA
// counts (`entries` > 0) or which value first carries JavaScript; a single
// question ends at its first yes, and the other fields are then partial.
enum judge_need { need_all, need_count, need_js };
// remember: keep each referenced object's verdict in doc.verdicts (an
// object named by many is read once); off only for the plain forms that
// read every sighting again.
action_verdict judge_aa(const doc *d, span t, judge_need need = need_all, bool remember = true);
action_verdict judge_open_action(const doc *d, span t, judge_need need = need_all, bool remember = true);

// ---- what an annotation runs with no click ----------------------------------

// The keys of an annotation's /AA that a reader fires by itself: as the
// page the annotation is on opens, closes, comes into view or goes out of it
// (/PO /PC /PV /PI), and, for a form field, as its value is formatted for
// display or calculated (/F /C). A click, a keystroke or the pointer fires
// the others (/E /X /D /U /Fo /Bl /K /V), which stay clicks.
const name_keys *auto_trigger_keys();
// Whether the entry e of a dictionary text t has one of those keys.
bool is_auto_trigger(span t, const dict_entry &e);
// The fields of the catalog's own /AcroForm: its /Fields and, in turn,
// each field's /Kids, every object once, in the order met, into out
// (emptied first). False without memory (counted).
bool form_fields(const doc *d, ref_vec *out);
// How many such entries an annotation's dictionary text names in its own
// /AA: an inline dictionary, or the dictionary of the object it refers to
// (a verdict kept per object, as judge_aa keeps its own). Of a repeated
// /AA, the one that names most: a reader takes one of them.
int64_t annot_auto_triggers(const doc *d, span annot, bool remember = true);

// Whether a /k (OpenAction or AA) of a dictionary text must go under
// MODE_JS: the judge finds JavaScript in one of its values.
bool value_holds_js(const doc *d, const char *text, key k);
// The slash of the first such /k, or -1.
int64_t js_value_key(const doc *d, span t, key k);
// The slashes of every such /k, in order, into out (emptied first), but
// those inside the value of one before them that goes with it; false when
// out could not grow (counted).
bool js_value_keys(const doc *d, span t, key k, ref_vec *out);

// ---- what the scan counts in a dictionary text ----------------------------

// The questions the scan asks of the catalog, a page or the name
// dictionary, each about the first /key name it finds; a sanitize takes
// entries out until the answer is no.
// The slash of the key k that a reader takes from the dictionary text t: the
// last entry of its own level with that key (a repeated key's last
// occurrence overrides the others); -1 when it has none. Where the walk of
// its entries does not reach its close, the first /k the byte search finds
// stands in, erring towards a report.
int64_t own_key(span t, key k);
// t up to the end of the value of the /k whose slash is at a (the whole of
// t where that value does not end): a search from a for the array after
// /k then reads that entry's value or nothing, never a later /k (in a
// comment, or nested in another entry).
span through_value(span t, int64_t a, key k);
// Offset of the /EmbeddedFiles value a reader takes (own_key) when it refers to a name tree
// or holds one inline ("<<"), whose pairs count as files; else -1.
int64_t tree_value(span t);
// The catalog's /Names (own_key) holds an inline name dictionary whose
// tree_value counts.
bool names_tree_counted(const doc *d, span t);
// The /AF a reader takes (own_key) holds or refers to an array holding a number above 0
// (whether or not an object has it: the copy's numbers may differ).
bool af_counted(const doc *d, span t);

// ---- actions a click runs -------------------------------------------------

// True when the action dictionary whose "<<" is at open in t is of a kind a
// full sanitize takes away wherever it is reached: a type (/S, any entry
// of that level, a name or a reference to one) of Launch, SubmitForm,
// ImportData, GoToR, GoToE or JavaScript, a /JS entry at that level, or a
// /URI entry at that level holding a URI that runs a script
// (script_uri_value). A go-to, named, other URI or any other action is
// kept.
struct uri_memo;
bool click_action(const doc *d, span t, int64_t open, uri_memo *m = nullptr);
// Whether the entry e of such a dictionary makes it one, for a caller
// that walks the entries itself; only the key and the value are read.
bool click_entry(const doc *d, span t, const dict_entry &e, uri_memo *m = nullptr);
// The same for object n's dictionary in the input; false for an object
// without one.
bool click_action_obj(const doc *d, int64_t n, uri_memo *m = nullptr);

// ---- URIs that run a script ---------------------------------------------

// What the string objects that /URI entries refer to were found to be, by
// number, so that many references to one long string read it once; made
// on first use (without memory each reference reads it again), freed with
// uri_memo_free.
struct uri_memo {
    unsigned char *known = nullptr;
};
void uri_memo_free(uri_memo *m);
// Whether the value at v of t (a literal or hex string, or a reference to
// an object that is one) is a URI with the scheme "javascript:", read as
// a reader and a URL parser read it: escapes decoded, leading C0 controls
// and spaces dropped, TAB, LF and CR dropped anywhere, any case. m may be
// null.
bool script_uri_value(const doc *d, span t, int64_t v, uri_memo *m);
// The slash of the first /URI name token of t at or after from (a token's
// start), at any depth, whose value is one, with *end just past the value;
// -1 when there is none.
int64_t next_script_uri(const doc *d, span t, int64_t from, int64_t *end, uri_memo *m);
// Whether any object's dictionary holds one; with marks, bit is set in
// marks[n] for every such object n (else the search stops at the first).
bool script_uri_objects(const doc *d, unsigned char *marks, unsigned char bit);

// ---- kinds of annotation and object ----------------------------------------

// What an annotation's dictionary names, as bits.
enum {
    ANNOT_FILE_ATTACHMENT = 1, // a file attachment: an embedded file
    ANNOT_WIDGET = 2,          // a form field's widget: a form
    ANNOT_RICH_MEDIA = 4,      // a rich-media player, often with remote assets
};
// File attachments and widgets, which the scan counts.
uint32_t classify_annot(span t);
// Those and rich-media players.
uint32_t classify_annot_all(span t);
// The kinds of annotation that a mode drops from its page (and blanks).
uint32_t annot_drops(int mode);
// Whether the mode drops an annotation of this text from its page.
bool annot_dropped(span t, int mode);

// The names that make an object count in the sweep over every object, each
// tied to a kind; the scan searches the first sweep_scan_count of them, a
// sanitize all sweep_name_count (it also empties objects naming /AcroForm
// under MODE_FORMS).
// A dictionary that holds /EF is a file specification with embedded files
// whatever its /Type says.
extern const char *const sweep_names[];
const int sweep_scan_count = 7;
const int sweep_name_count = 8;
const uint32_t SWEEP_JS = 0x03;       // /JavaScript, /JS
const uint32_t SWEEP_WIDGET = 0x04;   // /Widget
const uint32_t SWEEP_FILES = 0x78;    // /Filespec, /FileSpecification, /EmbeddedFile, /EF
const uint32_t SWEEP_EMBEDDED_FILE = 0x20; // /EmbeddedFile, a stream's type
const uint32_t SWEEP_EF = 0x40;       // /EF
const uint32_t SWEEP_ACROFORM = 0x80; // /AcroForm
// The names an object must not hold once a sanitize of the mode has
// passed: what the sweep empties objects for.
uint32_t sweep_removes(int mode);

// The names of a sweep as a reader reads them: a byte search (obj_names,
// names_in) also finds a name in a string, in a comment or at the start of
// a longer name, which is no name to a reader and no evidence of a kind.
// Each object the search finds something in is read again as tokens, while
// a budget of twice the file lasts (texts nested one in the next would cost
// its square); past it the search's answer stands, erring towards a report.
struct exact_names {
    name_keys keys;
    int64_t budget;
};
void exact_names_init(exact_names *x, const doc *d, const char *const *keys, int count);
// Of the bits found by a byte search of e's dictionary, those its tokens
// hold; with the keys of sweep_names, the SWEEP_JS bits only where names_js
// finds a script.
uint32_t exact_obj_names(exact_names *x, const doc *d, const obj_entry *e, uint32_t found);
// Of asked, the sweep bits whose names k finds as t's tokens, the SWEEP_JS
// bits only where names_js finds a script: the one reading of a text's
// sweep names, for a text that is no object's (a stored edit).
uint32_t sweep_names_as_read(span t, const name_keys *k, uint32_t asked);
// An object whose value is an array has no dictionary text, yet its
// elements may be dictionaries a reader reaches (an /Annots, /Kids or
// /Fields list written as an object of its own): its body from the "["
// on, or null for any other object or a stream.
span obj_array(const doc *d, const obj_entry *e);
// The bits of asked that the dictionaries among the elements of the array
// that opens t (obj_array) hold, each judged as exact_obj_names judges an
// object's. t is charged to the same budget before its close is sought;
// past the budget, or when the array never closes, it is not judged (0).
uint32_t exact_array_names(exact_names *x, span t, uint32_t asked);

// The objects the /EF entries of the dictionary text t name as embedded
// files, at most capacity of them: every reference among the values of an
// /EF dictionary (inline or referred to). Those streams are embedded
// files whatever their /Type says.
const int64_t max_ef_refs = 32;
int64_t ef_stream_refs(const doc *d, span t, int64_t *out, int64_t capacity);

} // namespace quarlen

#endif
