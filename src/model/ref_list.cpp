// The object numbers of an array of references held by one key of a
// dictionary text, inline or in a referenced object.
#include <cstring>

#include "lex/lex.h"
#include "model/model.h"

namespace quarlen {

namespace {

// Reads the array whose bytes start at p (just after its "["), up to the
// first "]" or end. Each number, with an optional generation number and R
// after it, is one object number; numbers above 0 are stored while room
// lasts. Every step consumes at least one byte.
int64_t read_ref_array(const char *buf, int64_t end, int64_t p, int64_t *out,
                       int64_t capacity)
{
    int64_t count = 0;
    p = skip_ws(buf, p, end);
    while (p < end) {
        unsigned char c = (unsigned char)buf[p];
        if (c == ']')
            return count;
        if (is_digit(c)) {
            int64_t num = parse_int_at(buf, end, &p);
            p = skip_ws(buf, p, end);
            if (p < end && is_digit((unsigned char)buf[p]))
                parse_int_at(buf, end, &p); // the generation number, unused
            p = skip_ws(buf, p, end);
            if (p < end && buf[p] == 'R')
                p++;
            if (num > 0 && count < capacity)
                out[count++] = num;
        } else {
            p++;
        }
        p = skip_ws(buf, p, end);
    }
    return count;
}

// The bytes of object num, for an array held in it: an object-stream
// member's own text, or the file bytes from its dictionary (or header) to
// its end. False when the object is missing or the range empty.
bool object_range(const char *data, int64_t size, const objvec *objs, int64_t num,
                  const char **base, int64_t *from, int64_t *to)
{
    const obj_entry *e = objs ? objs_find(objs, num) : nullptr;
    if (!e)
        return false;
    if (e->in_objstm) {
        *base = e->text;
        *from = 0;
        *to = e->text ? e->text_len : 0;
    } else {
        *base = data;
        *from = e->dict_off >= 0 ? e->dict_off : e->hdr_off;
        if (*from < 0 || !data)
            return false;
        *to = e->end_off > 0 ? e->end_off : size;
        if (*to > size)
            *to = size;
    }
    return *from < *to;
}

} // namespace

int64_t collect_ref_list(const char *data, int64_t size, const objvec *objs,
                         const char *text, int64_t text_len, int64_t from,
                         const char *name, int64_t *out, int64_t capacity)
{
    int64_t k = (int64_t)strlen(name);
    int64_t slash = find_name(text, text_len, from, text_len, name);
    while (slash >= 0) {
        int64_t v = skip_ws(text, slash + 1 + k, text_len);
        if (v >= text_len)
            return -1;
        unsigned char c = (unsigned char)text[v];
        if (c == '[')
            return read_ref_array(text, text_len, v + 1, out, capacity);
        if (is_digit(c)) {
            // A reference: only the object number is read.
            int64_t num = parse_int_at(text, text_len, &v);
            if (num <= 0)
                return -1;
            const char *base;
            int64_t lo, hi;
            if (!object_range(data, size, objs, num, &base, &lo, &hi))
                return -1;
            const void *open = memchr(base + lo, '[', (size_t)(hi - lo));
            if (!open)
                return -1;
            return read_ref_array(base, hi, (const char *)open - base + 1, out, capacity);
        }
        // Any other value: this occurrence holds no array; try the next.
        slash = find_name(text, text_len, slash + 1, text_len, name);
    }
    return -1;
}

} // namespace quarlen
