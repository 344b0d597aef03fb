// The decisions of a sanitize, by object number: the texts it stores and
// the marks of the objects it empties, read by the writer.
#include <algorithm>
#include <cstring>

#include "base/base.h"
#include "output/output.h"

namespace quarlen {

decisions::decisions(int64_t last)
    : last_(last),
      pages_(last >= 0 ? (last >> page_bits) + 1 : 0),
      text_pages_(last >= 0 ? (char ***)mem_calloc((size_t)pages_, sizeof(char **)) : nullptr),
      mark_pages_(last >= 0 ? (unsigned char **)mem_calloc((size_t)pages_, sizeof(unsigned char *))
                            : nullptr)
{
}

decisions::~decisions()
{
    for (int64_t p = 0; tables() && p < pages_; p++) {
        if (char **page = text_pages_[p]) {
            for (int64_t i = 0; i <= page_mask; i++)
                mem_free(page[i]);
            mem_free(page);
        }
        mem_free(mark_pages_[p]);
    }
}

void decisions::mark(int64_t n, unsigned char m)
{
    if (!in(n))
        return;
    unsigned char *&page = mark_pages_[n >> page_bits];
    if (!page) {
        if (m == BLANK_NONE)
            return; // what a page not made answers already
        page = (unsigned char *)mem_calloc((size_t)page_mask + 1, 1);
        if (!page) {
            lost_ = true;
            return;
        }
    }
    page[n & page_mask] = m;
}

void decisions::store(int64_t n, char *text)
{
    if (n < 1 || !in(n)) {
        mem_free(text);
        return;
    }
    char **&page = text_pages_[n >> page_bits];
    char *old = page ? page[n & page_mask] : nullptr;
    if (text == old)
        return; // kept already, filtered when it was first stored
    if (text && filter_)
        text = filter_(filter_ctx_, n, text);
    if (!page) {
        if (!text)
            return; // nothing stored, nothing to drop
        page = (char **)mem_calloc((size_t)page_mask + 1, sizeof(char *));
        if (!page) {
            mem_free(text);
            lost_ = true;
            return;
        }
    }
    mem_free(page[n & page_mask]);
    page[n & page_mask] = text;
}

int64_t decisions::next_stored(int64_t n) const
{
    if (!tables())
        return last_ + 1;
    if (n < 0)
        n = 0;
    while (n <= last_) {
        char **page = text_pages_[n >> page_bits];
        const int64_t page_end = std::min(last_ + 1, (n | page_mask) + 1);
        if (page) {
            // Empty slots are passed over eight at a time.
            while (page_end - n >= 8) {
                uintptr_t slots[8];
                memcpy(slots, page + (n & page_mask), sizeof slots);
                uintptr_t any = 0;
                for (uintptr_t s : slots)
                    any |= s;
                if (any)
                    break;
                n += 8;
            }
            while (n < page_end && !page[n & page_mask])
                n++;
            if (n < page_end)
                return n;
        }
        n = page_end;
    }
    return last_ + 1;
}

} // namespace quarlen
