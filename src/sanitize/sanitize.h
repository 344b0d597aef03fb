// Sanitizing and rewriting: decides per object number whether it is written
// with an edited dictionary, as an empty dictionary or as the input has it,
// and writes the new file.
#ifndef QUARLEN_SANITIZE_SANITIZE_H
#define QUARLEN_SANITIZE_SANITIZE_H

#include <cstdint>

#include "base/growable.h"
#include "base/owner.h"
#include "model/model.h"
#include "output/output.h"
#include "rules/rules.h"

namespace quarlen {

// 1 when the whole output was written, 0 on failure (message set).
int sanitize_run(const char *in_path, const char *out_path, int mode);
// The run after its load: the edits of the mode, the write, and the check
// of the written bytes (check_read_back) before they are put in place,
// over a document loaded by the caller. The document is freed (doc_free)
// as soon as the output no longer needs it, before the output is read
// back, so that the two are not held at once; a caller's doc_guard then
// frees nothing. in_path names the input in messages. failures is
// mem_failures() from before the load: a failure counted since then fails
// the run with "out of memory".
int sanitize_doc(doc *d, const char *in_path, const char *out_path, int mode,
                 unsigned long failures);
// sanitize_run after its load (of in_path, named in messages): refuses a
// document without its catalog, then sanitize_doc, which frees d. The
// fuzzers call it with documents loaded from memory, so they take the
// path the exports take.
int sanitize_loaded(doc *d, const char *in_path, const char *out_path, int mode,
                    unsigned long failures);

// What the check of an output needs to know of its input, kept when the
// input is freed: the pages its tree reaches, by number (objects keep
// their numbers in the output), the nodes that hold pages written inline
// (one listing per such page), the highest object number, and whether its
// catalog is a dictionary with entries. Owns its lists. A page the writer
// would write as null (its bytes hold another object kept whole) is asked
// for all the same: a copy without it has lost a page, and is refused.
struct input_facts {
    pagevec pages = {};
    growable<int64_t, int64_t, 16> inline_nodes = {};
    int64_t max_num = 0;
    bool catalog_has_entries = false;

    input_facts() = default;
    ~input_facts();
    input_facts(const input_facts &) = delete;
    input_facts &operator=(const input_facts &) = delete;
};
// Fills f from d, taking d's page list over (d is about to be freed).
// False without memory (counted).
bool take_facts(doc *d, input_facts *f);
// Whether the output, loaded back as `back`, keeps the run's promise: its
// catalog a dictionary with entries where the input's was, every page of
// the input still reached by its page tree, and a scan reporting none of
// the mode's kinds. False with the message set (naming in_path) when it does
// not, or when memory ran out (counted; the caller reports it).
bool check_read_back(const doc *back, const input_facts &in, int mode, const char *in_path);

// What is written for each object number: the edit steps in their order,
// each once, filling dec (made for max_num, empty), over the document as the input has it. A failure of memory is counted
// (the run then fails).
void sanitize_decide(const doc *d, int mode, decisions *dec);

// The edit steps, each storing and marking in dec (made for max_num).
void edit_catalog(const doc *d, int mode, decisions *dec);
// The catalog's steps on a text t of the catalog (edited in place): true
// when it changed. A page that is also the catalog runs them again on the
// text its own edit leaves, whose rebuilt list may hold inline dictionaries
// that name what the catalog loses.
bool edit_catalog_text(const doc *d, int mode, decisions *dec, char *t);
void edit_pages(const doc *d, int mode, decisions *dec);
// The same with plain as edit_pages_with (sanitize_testing.h) takes it;
// whole as whole_marks gives it (null: only the catalog and the pages are
// known to be needed whole).
void edit_pages_looking(const doc *d, int mode, decisions *dec, bool plain, const unsigned char *whole);
// One byte per object number, 1 for the objects a reader needs whole: the
// catalog, the page-tree nodes and the pages. Null without memory
// (counted); the caller frees it.
unsigned char *whole_marks(const doc *d);
// Whether e is never emptied for what its text names: one of whole's, or
// a stream (its data draw a page, an appearance, an image), an embedded
// file excepted.
bool kept_whole(const doc *d, const unsigned char *whole, const obj_entry *e);
// Marks each object that names what the mode removes: emptied (marked
// BLANK_EMPTY), or, for one kept whole, stored to lose those entries (a
// stream with BLANK_KEEP_DATA), which the cut on store (cut_on_store)
// takes out as the text is stored.
void sweep_objects(const doc *d, int mode, decisions *dec, const unsigned char *whole);
// What the scan counts of a key in a dictionary text (see rules.h): any
// /key name at all; the first holding JavaScript (value_holds_js); the
// first /AA giving a dictionary with entries; the first /EmbeddedFiles
// giving a tree; the catalog's inline name dictionary giving one; the
// first /AF naming objects.
enum entry_rule { RULE_NAMED, RULE_JS, RULE_AA_DICT, RULE_TREE, RULE_NAMES_TREE, RULE_AF_REFS };
// Takes /k entries out of text: the first as strip_dict_entry takes it,
// and, where the scan would still count one, every /k name at once; under
// RULE_JS every entry whose value holds JavaScript, and only those. True
// when text counts as changed.
bool strip_counted(const doc *d, char *text, key k, entry_rule rule);
// What every text the edits and the sweep store goes through as it is
// stored (cut_on_store): the entries that still name what the scan counts
// for the mode go from it, whichever step stored it, and a note is kept
// of whether it is an annotation the mode drops.
struct stored_cuts {
    int mode = 0;
    uint32_t removes = 0; // sweep bits of the names cut
    name_keys names = {};
    // By number, of the text stored last (null when the mode drops none):
    // an annotation the mode drops, or not, judged on the text before a
    // cut took it; stored_judged_later where it was stored uncut, so that
    // the record's own text says, when it is asked.
    mem_owner<unsigned char[]> dropped;
};
enum : unsigned char { stored_judged_later = 0, stored_dropped = 1, stored_kept = 2 };
// Sets dec to cut every text stored from now on, over c (which must
// outlive the stores). False without memory (counted: the run fails).
bool cut_on_store(const doc *d, int mode, decisions *dec, stored_cuts *c);
// Once every mark is set: an object stored and emptied both (an
// annotation dropped from a page, stored as well, say as the page itself)
// is written empty while its text is of a dropped kind, unless it is one
// a reader needs whole.
void drop_stored_annots(decisions *dec, const stored_cuts &c, const unsigned char *whole);
// Under MODE_JS, after the other edits: every /URI entry that runs a
// script (script_uri_value in rules.h) goes from the objects that hold
// one, stored or as the input has them; an object written empty stays so.
void cut_script_uris(const doc *d, int mode, decisions *dec);
// ---- the page edits ------------------------------------------------------

// What the page edits carry from one page to the next: the lists of the
// current page, reused for every page (they grow to the longest), and the
// tables by number that let each page, list and annotation be decided once.
struct page_work {
    ref_vec annot_refs = {};
    // The annotations that stay on the current page: object numbers, and
    // for an annotation written inline in the list, -(k + 1) for its text
    // inline_kept[k].
    ref_vec kept_annots = {};
    span_vec inline_annots = {};
    growable<char *, int64_t, 16> inline_kept = {};
    int dropped = 0;
    bool plain = false;
    // By object number, made when first needed; null without memory, when
    // every listing is decided again with the same result.
    unsigned char *annot_memo = nullptr;
    // Held lists by the place of their "[" (counted: without it, pages
    // would get copies of a shared list), and where holders' arrays lie.
    ptr_map lists = {};
    held_places places = {};
    // The lists the current page names once rebuilt: the holders of shared
    // (or clean) lists, one per /Annots of the page; empty for a direct array.
    ref_vec named_lists = {};
    // Pages, and annotations listed so far, whose objects nested in a
    // page's (an annotation's) dictionary are edited in their own right
    // (see obj_own_dict_text); null in the plain form.
    unsigned char *page_marks = nullptr;
    unsigned char *listed_marks = nullptr;
    // The objects a reader needs whole (whole_marks), or null.
    const unsigned char *whole = nullptr;
    // /AA dictionaries of their own whose automatic triggers are out, by
    // number (made when first needed).
    unsigned char *aa_edited = nullptr;

    page_work() = default;
    ~page_work(); // frees every list and table
    page_work(const page_work &) = delete;
    page_work &operator=(const page_work &) = delete;
};

// The slot of object n in a table by number made on first use. A spare
// table only saves work; without a counted one the output would differ,
// and the failure fails the run.
unsigned char *memo_slot(const doc *d, page_work *w, unsigned char *&table, int64_t n,
                         growth how = growth::spare);
// A copy of what an earlier step stored for object n, so that an edit of
// a page or an annotation does not undo it: the catalog, or its name
// dictionary, may also be listed as a page or an annotation, and an edit
// from the input's text would put back what the catalog edit took out.
// False when nothing was stored (or there is no memory for the copy).
bool stored_text(const doc *d, const decisions *dec, int64_t n, dict_text_ref *r);
// A page's edits on its text p (owned, edited in place or replaced): its
// actions and associated files as the mode takes them, and its
// annotations. Returns the text (null when memory ran out, which counts);
// *changed is set when it differs.
char *edit_page_text(const doc *d, int mode, decisions *dec, page_work *w, char *p, int *changed, bool plain);
// The annotations that the /Annots name at `at` of a page's text lists,
// each decided (kept into w's lists, or dropped, w->dropped set).
void edit_listed(const doc *d, int mode, decisions *dec, page_work *w, span text, int64_t at, bool plain);
// Forgets the current page's inline annotations.
void clear_inline(page_work *w);
// Starts the kept lists of one list afresh.
void restart_lists(page_work *w);
// The page's annotations, all of them; false when there is nothing to
// rebuild on this page (none dropped, or the shared array rewritten).
bool edit_page_annots(const doc *d, int mode, decisions *dec, page_work *w, span text, bool plain);
// Replaces the page's /Annots entry by what w kept (see annot_lists.cpp):
// p itself, or a new text with p freed; null without memory (counted).
char *rebuild_annots(const doc *d, page_work *w, char *p);
// Every node holding pages written inline in its /Kids, once each.
void edit_inline_pages(const doc *d, int mode, decisions *dec, page_work *w, bool plain);

// ---- actions a click runs, under full --------------------------------------

// The outline's items, in objects of their own or inline, keep their
// place, their destinations and their other actions, and lose an /A whose
// action a click would run (click_action in rules.h); every action they keep loses the /Next entries, or the elements
// of a /Next array, that lead to one, however deeply they nest or whichever
// objects they pass through. Each object is read at most once as an item
// and once as an action, so loops and shared actions cost nothing more.
void edit_outlines(const doc *d, int mode, decisions *dec);

// Byte ranges to leave out of a text, in order and apart.
struct byte_cut {
    int64_t from, to;
};
using cut_list = growable<byte_cut, int64_t, 16>;
// Adds [from, to) of t to cuts, with one separating SPACE or TAB before it
// (as an entry's removal takes it) unless an earlier cut has that byte.
bool cut_add(cut_list *cuts, span t, int64_t from, int64_t to);
// t without the cuts, as a new text; a SPACE stands where a cut would join
// two tokens into one. Null without memory.
char *text_without(span t, const cut_list *cuts);
// A kept annotation's text t without the automatic triggers of its own
// inline /AA values (null when it has none, or without memory: counted);
// an /AA that refers to an object has that object stored without them,
// once per number where edited (max_num + 1 marks, or null) is given.
char *without_auto_triggers(const doc *d, decisions *dec, span t, unsigned char *edited);
// Under MODE_ACTIONS (without the forms bit, which takes the form away):
// every field of the form's tree, listed by a page or not, loses its
// automatic triggers as a kept annotation does.
void edit_field_triggers(const doc *d, int mode, decisions *dec);
// A kept annotation's text without any /A or /AA of its own level, since a
// reader may take any of a repeated key; null when it has none (or there
// was no memory for the new text).
char *without_own_actions(span t);
// t (a dictionary text) without every entry that names one of k's keys as
// a name token, at the level where it stands (see kind_cuts.cpp): 1 with
// *out the new text, 0 when t names none of them (*out null), -1 without
// memory.
int cut_kind_names(span t, const name_keys *k, char **out);

// The state of one walk over the outline: what each object number was
// visited as, and whether a link to it must go (ITEM_SEEN ... LINK_GOES).
struct click_walk {
    const doc *d;
    decisions *dec;
    unsigned char *marks;                // max_num + 1
    growable<int64_t, int64_t, 64> todo; // object number * 2 + role
    uri_memo uris;                       // the string objects URIs name
};
enum : unsigned char { ITEM_SEEN = 1, ACTION_SEEN = 2, LINK_KNOWN = 4, LINK_GOES = 8 };
enum walk_role { AS_ITEM = 0, AS_ACTION = 1 };
void walk_push(click_walk *w, int64_t n, walk_role role);
// Whether the action value at v of t (a reference, an inline dictionary,
// an array of them), nested depth deep in its object, goes whole; what
// must go inside a value that stays is added to cuts, and every action
// object it leads to is pushed to be judged as an action. *end is past the
// value where the judging read through it, else -1 (the caller skips it).
bool action_goes(click_walk *w, span t, int64_t v, int depth, cut_list *cuts, int64_t *end);
// Adds to cuts the /Next entries that go from the action dictionary whose
// "<<" is at open in t, nested depth deep in its object.
void next_cuts(click_walk *w, span t, int64_t open, int depth, cut_list *cuts);

} // namespace quarlen

#endif
