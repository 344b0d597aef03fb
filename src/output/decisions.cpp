// The decisions of a sanitize, by object number: the texts it stores and
// the marks of the objects it empties, read by the writer.
#include <cstring>

#include "base/base.h"
#include "output/output.h"

namespace quarlen {

decisions::decisions(int64_t last)
    : last_(last),
      texts_(last >= 0 ? (char **)mem_calloc((size_t)last + 1, sizeof(char *)) : nullptr),
      marks_(last >= 0 ? (unsigned char *)mem_calloc((size_t)last + 1, 1) : nullptr)
{
}

decisions::~decisions()
{
    for (int64_t n = next_stored(0); n <= last_; n = next_stored(n + 1))
        mem_free(texts_[n]);
}

void decisions::store(int64_t n, char *text)
{
    if (n < 1 || !in(n)) {
        mem_free(text);
        return;
    }
    if (text == texts_[n])
        return; // kept already, filtered when it was first stored
    if (text && filter_)
        text = filter_(filter_ctx_, n, text);
    mem_free(texts_[n]);
    texts_[n] = text;
}

int64_t decisions::next_stored(int64_t n) const
{
    if (!texts_)
        return last_ + 1;
    if (n < 0)
        n = 0;
    while (last_ + 1 - n >= 8) {
        uintptr_t slots[8];
        memcpy(slots, texts_.get() + n, sizeof slots);
        uintptr_t any = 0;
        for (uintptr_t s : slots)
            any |= s;
        if (any)
            break;
        n += 8;
    }
    while (n <= last_ && !texts_[n])
        n++;
    return n;
}

} // namespace quarlen
