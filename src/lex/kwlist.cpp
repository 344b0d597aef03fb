#include "lex/kwlist.h"

#include <algorithm>
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"

namespace quarlen {

void kwlist_build(kwlist *list, span data, key keyword)
{
    list->keyword = keyword;
    list->pos = nullptr;
    list->count = 0;
    positions found = {};
    for (int64_t hit = find_kw(data, 0, keyword); hit >= 0; hit = find_kw(data, hit + 1, keyword)) {
        if (!found.push(hit)) {
            found.release();
            return;
        }
    }
    list->pos = found.items;
    list->count = found.count;
    if (!list->pos) {
        // No occurrence at all: an empty list that is nonetheless valid.
        list->pos = (int64_t *)mem_malloc_spare(sizeof(int64_t));
    }
}

void kwlist_build_obj_endobj(kwlist *obj, kwlist *endobj, span data)
{
    // The file's keyword pass makes both lists; the rest it makes is dropped.
    file_keywords kw;
    file_keywords_build(&kw, data);
    *endobj = kw.endobj;
    kw.endobj.pos = nullptr;
    if (obj) {
        *obj = kw.obj;
        kw.obj.pos = nullptr;
    }
    file_keywords_free(&kw);
}

void kwlist_free(kwlist *list)
{
    mem_free(list->pos);
    list->pos = nullptr;
    list->count = 0;
}

int64_t kwlist_find(const kwlist *list, span data, int64_t start)
{
    if (!list->pos)
        return find_kw(data, start, list->keyword);
    if (start < 0)
        start = 0;
    const int64_t *at = std::lower_bound(list->pos, list->pos + list->count, start);
    return at < list->pos + list->count ? *at : -1;
}

int64_t kwlist_find_near(const kwlist *list, span data, int64_t start, int64_t *hint)
{
    if (!list->pos)
        return find_kw(data, start, list->keyword);
    if (start < 0)
        start = 0;
    const int64_t *pos = list->pos;
    int64_t n = list->count, lo = *hint;
    if (lo < 0 || lo > n || (lo > 0 && pos[lo - 1] >= start))
        lo = 0; // the start went back: search the whole list
    // The answer is the first index at or after lo whose position is at
    // least start; double the step until it is passed, then halve.
    int64_t step = 1, hi = lo;
    while (hi < n && pos[hi] < start) {
        lo = hi + 1;
        hi = lo + step;
        step *= 2;
    }
    if (hi > n)
        hi = n;
    const int64_t *at = std::lower_bound(pos + lo, pos + hi, start);
    *hint = at - pos;
    return at < pos + n ? *at : -1;
}

bool name_list_build(name_list *list, span data, key k)
{
    list->pos = nullptr;
    list->count = 0;
    positions found = {};
    for (int64_t hit = find_name(data, 0, k); hit >= 0; hit = find_name(data, past_name(hit, k), k)) {
        if (!found.push(hit)) {
            found.release();
            return false;
        }
    }
    list->pos = found.items;
    list->count = found.count;
    if (!list->pos)
        list->pos = (int64_t *)mem_malloc_spare(sizeof(int64_t)); // valid, empty
    return list->pos != nullptr;
}

void name_list_free(name_list *list)
{
    mem_free(list->pos);
    list->pos = nullptr;
    list->count = 0;
}

int64_t name_list_first(const name_list *list, int64_t start)
{
    const int64_t *at = std::lower_bound(list->pos, list->pos + list->count, start);
    return at < list->pos + list->count ? *at : -1;
}

} // namespace quarlen
