// Sanitizing and rewriting: decides per object number whether it is written
// with an edited dictionary, as an empty dictionary or as the input has it,
// and writes the new file.
#ifndef QUARLEN_SANITIZE_SANITIZE_H
#define QUARLEN_SANITIZE_SANITIZE_H

#include <cstdint>

#include "model/model.h"

namespace quarlen {

// 1 when the whole output was written, 0 on failure (message set).
int sanitize_run(const char *in_path, const char *out_path, int mode);
// The run after its load: the edits of the mode and the write, over a
// document loaded by the caller (and freed by the caller). failures is
// mem_failures() from before the load: a failure counted since then fails
// the run with "out of memory".
int sanitize_doc(const doc *d, const char *out_path, int mode, unsigned long failures);
// sanitize_run after its load (of in_path, named in messages): refuses a
// document without its catalog, then sanitize_doc. The fuzzers call it with
// documents loaded from memory, so they take the path the exports take.
int sanitize_loaded(const doc *d, const char *in_path, const char *out_path, int mode,
                    unsigned long failures);

// What is written for each object number: the edit steps in their order,
// filling repl_text and blank (max_num + 1 slots each, zeroed).
void sanitize_decide(const doc *d, int mode, char **repl_text, unsigned char *blank);

// The edit steps; repl_text and blank have max_num + 1 slots.
void edit_catalog(const doc *d, int mode, char **repl_text);
void edit_pages(const doc *d, int mode, char **repl_text, unsigned char *blank);
void sweep_objects(const doc *d, int mode, unsigned char *blank);
// What the scan counts of a key in a dictionary text (see rules.h): any
// /key name at all; the first holding JavaScript (value_holds_js); the
// first /AA giving a dictionary with entries; the first /EmbeddedFiles
// giving a tree; the catalog's inline name dictionary giving one; the
// first /AF naming objects.
enum entry_rule { RULE_NAMED, RULE_JS, RULE_AA_DICT, RULE_TREE, RULE_NAMES_TREE, RULE_AF_REFS };
// Takes /k entries out of text: the first as strip_dict_entry takes it
// (under RULE_JS only when it holds JavaScript), then the first one left
// while the scan would count it. 1 when text counts as changed.
int strip_counted(const doc *d, char *text, key k, entry_rule rule);
// Drops every replacement text that still names what the scan counts for
// the mode, or that is an annotation the mode dropped, and marks its
// object blank instead.
void settle_replacements(const doc *d, int mode, char **repl_text, unsigned char *blank);
// Stores text as the replacement of object n, freeing any older one; a
// number outside 1 .. max_num frees text instead.
void repl_store(const doc *d, char **repl_text, int64_t n, char *text);

} // namespace quarlen

#endif
