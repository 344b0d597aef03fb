// Which of a few names an object's dictionary text names, answered from
// the object's own bytes, without copying the text.
//
// The text is the bytes from the dictionary's "<<" to its ">>" with every
// NUL rewritten as a space or as the escape \000, and its names' escapes
// decoded. None of the names holds a NUL, a space, a backslash or a digit,
// and NUL, space and backslash all end a name, so a name stands in the text
// where it stands in the bytes, and reads the same there decoded; the text
// ends with ">>", so no name ends at its very end.
//
// Objects are read one by one while that stays cheap. A file can make it
// dear: dictionaries nested one in the next, each object's text holding all
// the ones after it. Once the bytes read pass twice the file's size, or
// one dictionary of at least 1 MiB holds over a quarter of the file, one
// pass over the file lists every name's positions, and each later object
// is answered by a search of those lists.
#include <algorithm>
#include <cstring>

#include "base/base.h"
#include "lex/kwlist.h"
#include "model/model.h"

namespace quarlen {

namespace {

// Lists, per key, the slash offsets of the whole file's names.
bool build_index(name_finder *f, const doc *d)
{
    const char *data = d->data;
    const char *end = data + d->size;
    size_t max_len = 0;
    for (int k = 0; k < f->set.count; k++)
        max_len = std::max(max_len, f->set.key_len[k]);
    // Only a slash followed by a key's first byte, or by "#" (an escape,
    // decoded below), can begin a key: where the keys begin with few
    // bytes, only those slashes are visited.
    char pair[8];
    int npair = 0;
    if (f->set.few && f->set.nfirsts < 8) {
        memcpy(pair, f->set.firsts, (size_t)f->set.nfirsts);
        npair = f->set.nfirsts;
        pair[npair++] = '#';
    }
    const span all = {data, d->size};
    for (const char *p = data; p < end;) {
        const char *slash;
        if (npair > 0) {
            int64_t at = find_pair_of(all, p - data, '/', pair, npair);
            slash = at < 0 ? nullptr : data + at;
        } else {
            slash = (const char *)memchr(p, '/', (size_t)(end - p));
        }
        if (!slash)
            break;
        const char *name = slash + 1;
        size_t room = (size_t)(end - name);
        // A name with an escape among the bytes that could spell a key is
        // compared decoded.
        size_t look = std::min(room, 3 * max_len + 3);
        bool escaped = look > 0 && memchr(name, '#', look);
        for (int k = 0; k < f->set.count; k++) {
            size_t n = f->set.key_len[k];
            if (escaped) {
                if (!name_is({data, d->size}, slash - data, {f->set.keys[k], (int64_t)n}))
                    continue;
            } else if (n > room || name[0] != f->set.keys[k][0] ||
                       memcmp(name, f->set.keys[k], n) != 0 ||
                       (n < room && is_name_char((unsigned char)name[n]))) {
                continue;
            }
            if (!f->pos[k].push(slash - data))
                return false;
        }
        p = name;
    }
    return true;
}

// Whether key k has a listed name starting at or after from and ending by to.
bool listed_in(const name_finder *f, int k, int64_t from, int64_t to)
{
    const int64_t *end = f->pos[k].end();
    const int64_t *at = std::lower_bound((const int64_t *)f->pos[k].begin(), end, from);
    return at < end && *at + 1 + (int64_t)f->set.key_len[k] <= to;
}

void drop_index(name_finder *f)
{
    for (int k = 0; k < f->set.count; k++)
        f->pos[k].release();
}

} // namespace

void name_finder_init(name_finder *f, const doc *d, const char *const *keys, int count)
{
    memset(f, 0, sizeof *f);
    f->set = name_keys_of(keys, count);
    f->budget = d->size * 2 + (1 << 20);
}

void name_finder_free(name_finder *f) { drop_index(f); }

namespace {

// The close is not known: the text is walked and copied as get_obj_dict_text
// makes it, and searched.
bool names_of_copy(const name_finder *f, const doc *d, const obj_entry *e, uint32_t *found)
{
    const dict_text t(get_obj_dict_text(d, e));
    if (!t)
        return false;
    *found = names_in(&f->set, {t.get(), (int64_t)strlen(t.get())});
    return true;
}

} // namespace

bool obj_names(name_finder *f, const doc *d, const obj_entry *e, uint32_t *found)
{
    *found = 0;
    if (e->in_objstm) {
        // Members are disjoint pieces of their streams: reading each one's
        // dictionary costs no more than the decoded data.
        span t = obj_dict(d, e);
        if (!t.p)
            return false;
        *found = names_in(&f->set, t);
        return true;
    }
    if (e->dict_off < 0 || e->dict_close == dict_never_closes)
        return false;
    if (e->dict_close <= e->dict_off)
        return names_of_copy(f, d, e, found);
    span t = obj_dict(d, e);
    if (!t.p)
        return false;
    int64_t o = t.p - d->data, end = o + t.n;
    // One dictionary that holds a large part of the file (the outermost of
    // a nesting) costs about what the lists cost, and the ones nested in it
    // would follow: the lists are made at once.
    const bool large = t.n >= (int64_t)1 << 20 && t.n > d->size / 4;
    if (!f->indexed && !f->failed && (t.n > f->budget || large)) {
        f->indexed = build_index(f, d);
        if (!f->indexed) {
            drop_index(f);
            f->failed = true; // go on object by object: the same answers
        }
    }
    if (f->indexed) {
        for (int k = 0; k < f->set.count; k++)
            if (listed_in(f, k, o, end))
                *found |= 1u << k;
        return true;
    }
    f->budget -= t.n;
    *found = names_in(&f->set, t);
    return true;
}

} // namespace quarlen
