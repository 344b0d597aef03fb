// Positions of one keyword in the whole file, found once and then looked up
// by binary search. A keyword occurrence either satisfies the word boundary
// or not, independently of where a search starts, so "the first occurrence
// at or after start" is the first listed position >= start.
#ifndef QUARLEN_LOAD_KWLIST_H
#define QUARLEN_LOAD_KWLIST_H

#include <cstdint>

#include "base/growable.h"
#include "lex/lex.h"

namespace quarlen {

// A growing list of positions (from 64, doubling). Its growth is spare:
// every list of positions is a shortcut, and its users search the bytes
// instead when it could not be made. Every position list of the loader and
// the name finder is gathered in one and then handed over as pos and count.
using positions = growable<int64_t, int64_t, 64, growth::spare>;

struct kwlist {
    key keyword;
    int64_t *pos; // ascending; null when the list could not be built
    int64_t count;
};

// Builds the list; without memory the list stays empty and kwlist_find
// falls back to a plain search.
void kwlist_build(kwlist *list, span data, key keyword);
// Both lists, from the file's keyword pass (file_keywords_build below). obj
// may be null when only the endobj list is wanted.
void kwlist_build_obj_endobj(kwlist *obj, kwlist *endobj, span data);
void kwlist_free(kwlist *list);
// Same result as find_kw(data, start, keyword).
int64_t kwlist_find(const kwlist *list, span data, int64_t start);
// The same, for callers whose starts mostly grow: *hint (0 at first) keeps
// where the last answer stood, and the next one is sought forward from
// there in steps that double, so a run of growing starts costs about one
// pass over the list instead of a binary search each.
int64_t kwlist_find_near(const kwlist *list, span data, int64_t start, int64_t *hint);

// Positions of one name (a slash and a key) in the whole file, with the
// name boundary taken at the byte after it (or the end of the file). For a
// range that ends at an endobj or startxref keyword, or at the end of the
// file, or just past a ">>", the first listed position at or after its
// start that ends by its end is what find_name finds in the range: a name
// cannot end exactly where such a keyword or ">>" begins.
struct name_list {
    int64_t *pos; // ascending; null when the list could not be built
    int64_t count;
};

// false without memory (the list is then empty and unusable).
bool name_list_build(name_list *list, span data, key k);
void name_list_free(name_list *list);
// The first listed position >= start, or -1.
int64_t name_list_first(const name_list *list, int64_t start);

// The keywords and the name that several loader stages look up over the
// whole file, all found in one pass instead of one pass each: every "obj",
// "endobj" and "endstream" keyword and every /Encrypt name. Each list holds
// exactly what its own build would (kwlist_build, kwlist_build_obj_endobj,
// name_list_build); one that could not be built is left as those builds
// leave a list without memory, and its users search the file instead.
struct file_keywords {
    kwlist obj, endobj, endstream;
    name_list encrypt;
    bool encrypt_ok;
};

void file_keywords_build(file_keywords *kw, span data);

// The same pass over a file whose bytes arrive in order, so that each
// piece is looked at while it is still in the cache: census_start, then
// census_feed whenever the first `avail` bytes are there, then
// census_finish once all `size` are.
struct keyword_census {
    const char *data;
    int64_t size;
    file_keywords *kw;
    positions found[4]; // obj, endobj, endstream, encrypt; handed over at the finish
    bool ok[4];
    int64_t next; // the first pair not looked at yet
};
void census_start(keyword_census *c, file_keywords *kw, span data);
void census_feed(keyword_census *c, int64_t avail);
void census_finish(keyword_census *c);
void file_keywords_free(file_keywords *kw);

} // namespace quarlen

#endif
