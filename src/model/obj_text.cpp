// An object's dictionary text: where it lies in the file or in its object
// stream's block, copied or lent.
#include <cstring>

#include "base/base.h"
#include "model/model.h"

namespace quarlen {

int64_t member_dict_end(const obj_entry *e)
{
    // The dictionary must open the member's text.
    const char *t = e->text;
    if (!t || e->text_len < 2 || t[0] != '<' || t[1] != '<' || e->dict_close == dict_never_closes)
        return -1;
    // The close found when the member was read: what a fresh walk gives.
    if (e->dict_close > 0 && e->dict_close + 2 <= e->text_len)
        return e->dict_close + 2;
    return skip_pdf_value(t, e->text_len, 0);
}

namespace {

// Where an object's dictionary text lies: (*base)[*start .. end), end
// returned, or -1 when the object has none.
int64_t obj_dict_range(const doc *d, const obj_entry *entry, const char **base, int64_t *start)
{
    if (!entry)
        return -1;
    if (entry->in_objstm) {
        *base = entry->text;
        *start = 0;
        return member_dict_end(entry);
    }
    if (!d || !d->data || entry->dict_off < 0)
        return -1;
    // The dictionary must close before the stream keyword (or endobj): a
    // ">>" beyond it belongs to something else.
    int64_t limit = d->size;
    if (entry->stream_kw_off > 0)
        limit = entry->stream_kw_off;
    else if (entry->endobj_off > 0)
        limit = entry->endobj_off;
    if (limit > d->size)
        limit = d->size;
    int64_t o = entry->dict_off;
    if (limit < 2 || o > limit - 2 || d->data[o] != '<' || d->data[o + 1] != '<')
        return -1;
    *base = d->data;
    *start = o;
    // The close found when the object was discovered answers for any
    // limit: the walk up to the limit is the walk over the whole file until
    // it reaches the limit, so it finds that close when the close ends by
    // the limit and none otherwise. Without it, a file of dictionaries that
    // never close would walk to the limit once per object.
    if (entry->dict_close == dict_never_closes)
        return -1;
    if (entry->dict_close > o)
        return entry->dict_close + 2 <= limit ? entry->dict_close + 2 : -1;
    return skip_pdf_value(d->data, limit, o); // just past the matching ">>"
}

} // namespace

char *get_obj_dict_text(const doc *d, const obj_entry *entry)
{
    const char *base = nullptr;
    int64_t start = 0;
    int64_t end = obj_dict_range(d, entry, &base, &start);
    return end < 0 ? nullptr : dict_text_copy(base, start, end);
}

bool dict_text_lend(const doc *d, const obj_entry *entry, dict_text_ref *r)
{
    r->text = nullptr;
    r->len = 0;
    r->copy = nullptr;
    const char *base = nullptr;
    int64_t start = 0;
    int64_t end = obj_dict_range(d, entry, &base, &start);
    if (end < 0)
        return false;
    if (!memchr(base + start, 0, (size_t)(end - start))) {
        r->text = base + start;
        r->len = end - start;
        return true;
    }
    r->copy = dict_text_copy(base, start, end);
    if (!r->copy)
        return false;
    r->text = r->copy;
    r->len = (int64_t)strlen(r->copy);
    return true;
}

bool dict_text_copied(const doc *d, const obj_entry *entry, dict_text_ref *r)
{
    r->copy = get_obj_dict_text(d, entry);
    r->text = r->copy;
    r->len = r->copy ? (int64_t)strlen(r->copy) : 0;
    return r->copy != nullptr;
}

void dict_text_return(dict_text_ref *r)
{
    mem_free(r->copy);
    r->copy = nullptr;
    r->text = nullptr;
    r->len = 0;
}

} // namespace quarlen
