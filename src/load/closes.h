// The balanced ">>" of many dictionaries at once: for each of a list of
// starts, the result find_dict_close(data, start, size) would give, in time
// close to one pass over the file however the dictionaries overlap.
//
// Why it works. find_dict_close walks tokens ("<<", ">>", a hex string, a
// lone ">", a literal string, a comment, any other byte), and where its
// tokens begin does not depend on the depth it counts; only where it stops
// does. So two walks that ever stand on the same token boundary go on in
// step, their depths differing by a constant. A walk that began at start
// returns at the first ">>" after it that brings the shared depth back to
// the depth that stood at start; this holds for a start at "<<" (depth +1
// first) and at a hex string alike. One walk therefore answers every start
// it passes over on a token boundary: each waits, keyed by the depth at its
// start, for the ">>" that lands on that depth, and a walk that fails (a
// ">" as the last byte, a string or hex string that does not end) fails for
// all of them. A start inside a literal or hex string or a comment of
// another walk is not on its boundaries and begins a walk of its own; all
// walks advance together in file order, so that the moment two of them
// land on the same boundary they become one, and the bytes after it are
// walked once for both.
//
// Literal strings are skipped the same way by every walk, so where each one
// ends is remembered by the position of its "(", nested ones included, and
// a later walk jumps over a string it meets again.
#ifndef QUARLEN_LOAD_CLOSES_H
#define QUARLEN_LOAD_CLOSES_H

#include <cstdint>

namespace quarlen {

// starts: ascending, each a position of a "<" in data. out[i] receives the
// close for starts[i]. Without memory for its tables it falls back to one
// find_dict_close per start, with the same results.
void find_dict_closes(const char *data, int64_t size, const int64_t *starts, int64_t count,
                      int64_t *out);

} // namespace quarlen

#endif
