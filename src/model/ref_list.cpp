// The object numbers of an array of references held by one key of a
// dictionary text, inline or in a referenced object.
#include <cstring>

#include "base/base.h"
#include "base/work.h"
#include "lex/lex.h"
#include "model/model.h"

namespace quarlen {

namespace {

// Where the numbers go: a fixed room (the rest are read and dropped) or a
// growable list that takes them all.
struct ref_sink {
    int64_t *out;
    int64_t capacity;
    ref_vec *vec;
    bool full; // the list could not grow: what was read is kept
    // Read as a reader reads the array: a nested value is one element,
    // and the inline dictionaries among them go to inl.
    bool elements;
    span_vec *inl;
};

void store(ref_sink *to, int64_t num, int64_t *count)
{
    if (num <= 0)
        return;
    if (to->vec) {
        if (!to->full && to->vec->push(num))
            (*count)++;
        else
            to->full = true;
    } else if (*count < to->capacity) {
        to->out[(*count)++] = num;
    }
}

// The array's elements at its own level, from p (just after its "[") to
// its "]": a reference is "N G R" (or a bare number); a nested array,
// dictionary or string is one element, its digits and its "]" no part of
// the list. Reading stops where a nested value never ends, since nothing
// after it is the array's.
int64_t read_elements(span buf, int64_t p, ref_sink *to)
{
    int64_t count = 0;
    const int64_t start = p;
    int64_t lost = 0; // bytes a nested value that never ends made a walk read
    p = skip_ws(buf, p);
    while (p < buf.n) {
        unsigned char c = (unsigned char)buf.p[p];
        if (c == ']')
            break;
        if (is_digit(c)) {
            store(to, read_ref_adv(buf, &p), &count);
        } else if (c == '[' || c == '<' || c == '(') {
            int64_t end = skip_pdf_value(buf, p);
            if (end < 0) {
                lost = buf.n - p;
                break;
            }
            if (c == '<' && p + 1 < buf.n && buf.p[p + 1] == '<' && to->inl &&
                !to->inl->push(span{buf.p + p, end - p}))
                to->full = true;
            p = end;
        } else if (c == '%') {
            p = comment_end(buf, p);
        } else {
            p++;
        }
        p = skip_ws(buf, p);
    }
    work_add(work_bytes_stepped, (uint64_t)(p - start + lost));
    return count;
}

// Reads the array whose bytes start at p (just after its "["), up to the
// first "]" or end. Each number, with an optional generation number and R
// after it, is one object number; numbers above 0 are stored while room
// lasts. A literal or hex string is passed over whole, as a reader passes
// it: its digits are no numbers and its "]" ends nothing; one that never
// ends holds the rest of the array. Nested arrays and dictionaries are not
// told apart: their digits count and their first "]" ends the list. Every
// step consumes at least one byte.
int64_t read_ref_array(span buf, int64_t p, ref_sink *to)
{
    if (to->elements)
        return read_elements(buf, p, to);
    int64_t count = 0;
    int64_t end = buf.n;
    const int64_t start = p;
    p = skip_ws(buf, p);
    while (p < end) {
        unsigned char c = (unsigned char)buf.p[p];
        if (c == ']')
            break;
        if (is_digit(c)) {
            store(to, read_ref_adv(buf, &p), &count);
        } else if (c == '<' && p + 1 < end && buf.p[p + 1] == '<') {
            p += 2; // a "<<" is no hex string's start
        } else if (c == '(' || c == '<') {
            int64_t e = skip_pdf_value(buf, p);
            p = e > p ? e : end;
        } else {
            p++;
        }
        p = skip_ws(buf, p);
    }
    work_add(work_bytes_stepped, (uint64_t)(p - start));
    return count;
}

int64_t collect(const doc *d, span text, int64_t from, key name, ref_sink *to)
{
    int64_t slash = find_name(text, from, name);
    while (slash >= 0) {
        int64_t v = skip_ws(text, past_name(slash, name));
        if (v >= text.n)
            return -1;
        unsigned char c = (unsigned char)text.p[v];
        if (c == '[')
            return read_ref_array(text, v + 1, to);
        if (is_digit(c)) {
            // A reference: only the object number is read, and the array is
            // the first one in the bytes of the object it names.
            int64_t num = parse_int_at(text, &v);
            if (num <= 0)
                return -1;
            span obj = obj_extent(d, d ? objs_find(&d->objs, num) : nullptr);
            if (!obj.p)
                return -1;
            const void *open = memchr(obj.p, '[', (size_t)obj.n);
            work_add(work_bytes_stepped, open ? (uint64_t)((const char *)open - obj.p) : (uint64_t)obj.n);
            if (!open)
                return -1;
            return read_ref_array(obj, (const char *)open - obj.p + 1, to);
        }
        // Any other value: this occurrence holds no array; try the next.
        slash = find_name(text, slash + 1, name);
    }
    return -1;
}

} // namespace

int64_t collect_ref_list(const doc *d, span text, int64_t from, key name, int64_t *out,
                         int64_t capacity)
{
    ref_sink to = {out, capacity, nullptr, false, false, nullptr};
    return collect(d, text, from, name, &to);
}

int64_t ref_list_holder(const doc *d, span text, int64_t from, key name)
{
    int64_t slash = find_name(text, from, name);
    while (slash >= 0) {
        int64_t v = skip_ws(text, past_name(slash, name));
        if (v >= text.n)
            return 0;
        unsigned char c = (unsigned char)text.p[v];
        if (c == '[')
            return 0;
        if (is_digit(c)) {
            int64_t num = parse_int_at(text, &v);
            return num > 0 && objs_find(&d->objs, num) ? num : 0;
        }
        slash = find_name(text, slash + 1, name);
    }
    return 0;
}

uint64_t *ptr_map_slot(ptr_map *m, const void *key)
{
    if (!key)
        return nullptr;
    if (2 * (m->used + 1) > m->cap) {
        int64_t cap = m->cap ? 2 * m->cap : 64;
        auto *slots = (ptr_map::slot *)(m->counted ? mem_calloc((size_t)cap, sizeof(ptr_map::slot))
                                                   : mem_calloc_spare((size_t)cap, sizeof(ptr_map::slot)));
        if (!slots)
            return nullptr;
        for (int64_t i = 0; i < m->cap; i++) {
            if (!m->slots[i].key)
                continue;
            uint64_t h = (uint64_t)(uintptr_t)m->slots[i].key * 0x9e3779b97f4a7c15ull;
            int64_t j = (int64_t)(h >> 20) & (cap - 1);
            while (slots[j].key)
                j = (j + 1) & (cap - 1);
            slots[j] = m->slots[i];
        }
        mem_free(m->slots);
        m->slots = slots;
        m->cap = cap;
    }
    uint64_t h = (uint64_t)(uintptr_t)key * 0x9e3779b97f4a7c15ull;
    int64_t j = (int64_t)(h >> 20) & (m->cap - 1);
    while (m->slots[j].key && m->slots[j].key != key)
        j = (j + 1) & (m->cap - 1);
    if (!m->slots[j].key) {
        m->slots[j].key = key;
        m->used++;
    }
    return &m->slots[j].val;
}

void ptr_map_free(ptr_map *m)
{
    mem_free(m->slots);
    m->slots = nullptr;
    m->cap = m->used = 0;
}

const char *held_list_at(const doc *d, held_places *places, int64_t num)
{
    span obj = obj_extent(d, d ? objs_find(&d->objs, num) : nullptr);
    if (!obj.p)
        return nullptr;
    const char *from = obj.p, *end = obj.p + obj.n;
    uint64_t *v = ptr_map_slot(&places->by_end, end);
    if (v && *v) {
        // Known: no "[" in [lo, at), and at is one (or the end).
        const char *&lo = places->stretch.items[*v - 1];
        const char *at = places->stretch.items[*v];
        if (from >= lo && from <= at)
            return at < end ? at : nullptr;
        if (from < lo) {
            const void *open = memchr(from, '[', (size_t)(lo - from));
            work_add(work_bytes_stepped, open ? (uint64_t)((const char *)open - from) : (uint64_t)(lo - from));
            if (!open) {
                lo = from;
                return at < end ? at : nullptr;
            }
            return (const char *)open;
        }
    }
    const void *open = memchr(from, '[', (size_t)obj.n);
    work_add(work_bytes_stepped, open ? (uint64_t)((const char *)open - from) : (uint64_t)obj.n);
    const char *at = open ? (const char *)open : end;
    if (v && places->stretch.push(from)) {
        if (places->stretch.push(at))
            *v = (uint64_t)places->stretch.count - 1;
        else
            places->stretch.count--;
    }
    return open ? at : nullptr;
}

void held_places_free(held_places *places)
{
    ptr_map_free(&places->by_end);
    places->stretch.release();
}

int64_t collect_ref_vec(const doc *d, span text, int64_t from, key name, ref_vec *vec)
{
    vec->count = 0;
    ref_sink to = {nullptr, 0, vec, false, false, nullptr};
    int64_t n = collect(d, text, from, name, &to);
    return to.full ? -2 : n;
}

int64_t collect_annots(const doc *d, span text, int64_t from, ref_vec *vec, span_vec *inl)
{
    vec->count = 0;
    inl->count = 0;
    ref_sink to = {nullptr, 0, vec, false, true, inl};
    static constexpr key annots = "Annots";
    int64_t n = collect(d, text, from, annots, &to);
    return to.full ? -2 : n;
}

} // namespace quarlen
