// The filter layer's own reading of a dictionary text: its top-level keys,
// with names read the way readers read them (#xx escapes decoded), and the
// end of each value. Only the chain's parser uses it.
#ifndef QUARLEN_FILTER_WALK_H
#define QUARLEN_FILTER_WALK_H

#include <cstdint>

namespace quarlen {

// Longest name kept; a longer one names no filter and no parameter.
constexpr int WALK_NAME_MAX = 127;

struct walk_name {
    char bytes[WALK_NAME_MAX];
    int len; // -1 when the name was longer than WALK_NAME_MAX
};

// Past white space and comments from pos.
int64_t walk_space(const char *text, int64_t len, int64_t pos);

// Reads the name whose '/' is at pos into *name; returns the offset after it.
int64_t walk_read_name(const char *text, int64_t len, int64_t pos, walk_name *name);

bool walk_name_is(const walk_name *name, const char *s);

// The keyword `word` (null, true...) standing alone at pos.
bool walk_keyword_at(const char *text, int64_t len, int64_t pos, const char *word);

// Past the value at pos (after white space), or -1 when none starts there.
int64_t walk_value_end(const char *text, int64_t len, int64_t pos);

// An integer value at pos: 1 with *v, 0 when the value is no integer, -1
// when it is an indirect reference (which this layer cannot follow).
int walk_int(const char *text, int64_t len, int64_t pos, int64_t *v);

// The top level of one dictionary: walk_begin at its "<<" (after white
// space), then walk_next for each key until it returns false.
struct dict_walk {
    const char *text;
    int64_t len;
    int64_t pos;
};
bool walk_begin(dict_walk *w, const char *text, int64_t len, int64_t pos);
// The next key and the offset of its value's first byte.
bool walk_next(dict_walk *w, walk_name *key, int64_t *value);

} // namespace quarlen

#endif
