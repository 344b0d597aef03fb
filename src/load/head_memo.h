// The first deciding occurrence of a name in a head, remembered across the
// entries whose heads end at the same byte. Headers whose dictionaries
// share one close (an empty hex string "<>" after each of many headers)
// all get heads that run to the same stream keyword; a fresh search from
// each start would read every later header again. An occurrence decides by its own
// bytes and those after it, never by where the search began, so the first
// deciding occurrence at or after a start is the remembered one for every
// later start up to it: the loader asks in file order and reads each head
// about once.
#ifndef QUARLEN_LOAD_HEAD_MEMO_H
#define QUARLEN_LOAD_HEAD_MEMO_H

#include <cstdint>

#include "base/base.h"
#include "lex/lex.h"

namespace quarlen {

struct head_memo {
    const char *end;     // where the remembered head ends; null: nothing
    const char *from;    // the start that was searched from
    const char *decided; // the deciding occurrence's slash, or null: none
    int64_t value;
};

// decide(head, at, &value) -> true when the occurrence of k at `at` gives
// the answer (value), false to go on to the next one. none: the answer
// when no occurrence decides.
template <class Decide>
int64_t first_deciding(span head, key k, head_memo *m, int64_t none, Decide decide)
{
    const char *end = head.p + head.n;
    if (m->end == end && head.p >= m->from && (!m->decided || head.p <= m->decided))
        return m->value;
    int64_t value = none;
    const char *decided = nullptr;
    for (int64_t at = find_name(head, 0, k); at >= 0; at = find_name(head, at + 1, k)) {
        if (decide(head, at, &value)) {
            decided = head.p + at;
            break;
        }
        value = none;
    }
    m->end = end;
    m->from = head.p;
    m->decided = decided;
    m->value = value;
    return value;
}

} // namespace quarlen

#endif
