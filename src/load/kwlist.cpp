/*
 * Records where a keyword occurs in one scan, so that later searches for the next occurrence
 * bisect the positions instead of rereading the bytes. A null pos means no list, and lookups then
 * scan the data.
 */
#include "load/kwlist.h"


#include "api/api.h"
#include "lex/lex.h"

namespace quarlen {

void kwlist_build(kwlist *list, const char *data, int64_t size, const char *keyword)
{
    // Kept as a pointer, not copied: the text must outlive the list, since the fallback scan reads
    // it.
    list->keyword = keyword;
    list->pos = nullptr;
    list->count = 0;
    int64_t cap = 0;
    for (int64_t hit = find_kw(data, size, 0, keyword); hit >= 0;
         hit = find_kw(data, size, hit + 1, keyword)) {
        if (list->count == cap) {
            int64_t ncap = cap ? cap * 2 : 256;
            void *p = mem_realloc_spare(list->pos, sizeof(int64_t) * (size_t)ncap);
            if (!p) {
                // A partial list would miss later hits, so it is dropped whole.
                kwlist_free(list);
                list->keyword = keyword;
                return;
            }
            list->pos = (int64_t *)p;
            cap = ncap;
        }
        list->pos[list->count++] = hit;
    }
    if (!list->pos) {
        // No occurrence at all: an empty list that is nonetheless valid.
        list->pos = (int64_t *)mem_malloc_spare(sizeof(int64_t));
    }
}

void kwlist_free(kwlist *list)
{
    mem_free(list->pos);
    list->pos = nullptr;
    list->count = 0;
}

int64_t kwlist_find(const kwlist *list, const char *data, int64_t size, int64_t start)
{
    if (!list->pos)
        return find_kw(data, size, start, list->keyword);
    if (start < 0)
        start = 0;
    // With positions 10, 40, 90 and start 41, lo ends at 2, giving 90; start 91 gives -1.
    int64_t lo = 0, hi = list->count;
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (list->pos[mid] < start)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < list->count ? list->pos[lo] : -1;
}

} // namespace quarlen
