// An object's bytes: the spans every reader above the loader asks for, and
// its dictionary text, copied or lent. These are the only functions that
// turn an entry's offsets into bytes.
#include <cstring>

#include "base/base.h"
#include "model/model.h"

namespace quarlen {

namespace {

// The end of the body of a file object: its endobj (or the cut just past
// its ">>"), else the end of the file.
int64_t body_end(const doc *d, const obj_entry *e)
{
    int64_t end = e->endobj_off > 0 ? e->endobj_off : d->size;
    return end > d->size ? d->size : end;
}

span file_range(const doc *d, int64_t from, int64_t to)
{
    return {d->data + from, to > from ? to - from : 0};
}

// Where the body of an object without a dictionary starts: after the obj
// keyword of its own header and the white space that follows it.
int64_t plain_body_start(const doc *d, const obj_entry *e)
{
    if (e->hdr_off < 0)
        return d->size;
    span file = {d->data, d->size};
    const key obj = "obj";
    int64_t kw = find_kw(file, e->hdr_off, obj);
    if (kw < 0)
        return d->size;
    return skip_ws(file, past_kw(kw, obj));
}

} // namespace

span obj_from_dict(const doc *d, const obj_entry *e)
{
    if (!e || e->in_objstm || !d || !d->data || e->dict_off < 0 || e->dict_off > d->size)
        return {nullptr, 0};
    return file_range(d, e->dict_off, d->size);
}

span obj_head(const doc *d, const obj_entry *e)
{
    // A member's dictionary may lie anywhere in its text (its offset may be
    // off, and the scan errs towards a report), but an array member is an
    // array, as an object of the file whose body opens one is: a
    // dictionary inside it is not the object's.
    if (e && e->in_objstm) {
        span t = member_text(e);
        return t.p && t.n > 0 && t.p[0] == '[' ? span{nullptr, 0} : t;
    }
    span from = obj_from_dict(d, e);
    if (!from.p)
        return from;
    int64_t limit = e->stream_kw_off > 0 ? e->stream_kw_off : body_end(d, e);
    return span_first(from, limit - e->dict_off);
}

int64_t member_dict_end(const obj_entry *e)
{
    // The dictionary must open the member's text.
    if (!e->in_objstm)
        return -1;
    const char *t = e->text;
    if (!t || e->text_len < 2 || t[0] != '<' || t[1] != '<' || e->dict_close == dict_never_closes)
        return -1;
    // The close found when the member was read: what a fresh walk gives.
    if (e->dict_close > 0 && e->dict_close + 2 <= e->text_len)
        return e->dict_close + 2;
    return skip_pdf_value({t, e->text_len}, 0);
}

span obj_dict(const doc *d, const obj_entry *e)
{
    const span none = {nullptr, 0};
    if (!e)
        return none;
    if (e->in_objstm) {
        int64_t end = member_dict_end(e);
        return end < 0 ? none : span{e->text, end};
    }
    // The dictionary must close inside its head: a ">>" beyond the stream
    // keyword (or endobj) belongs to something else.
    span head = obj_head(d, e);
    if (head.n < 2 || head.p[0] != '<' || head.p[1] != '<')
        return none;
    // The close found when the object was discovered answers for any
    // limit: the walk up to the limit is the walk over the whole file until
    // it reaches the limit, so it finds that close when the close ends by
    // the limit and none otherwise. Without it, a file of dictionaries that
    // never close would walk to the limit once per object.
    if (e->dict_close == dict_never_closes)
        return none;
    int64_t o = e->dict_off;
    if (e->dict_close > o)
        return e->dict_close + 2 - o <= head.n ? span{head.p, e->dict_close + 2 - o} : none;
    int64_t end = skip_pdf_value(head, 0); // just past the matching ">>"
    return end < 0 ? none : span{head.p, end};
}

span obj_body(const doc *d, const obj_entry *e)
{
    if (e->in_objstm)
        return member_text(e);
    int64_t start = e->dict_off >= 0 ? e->dict_off : plain_body_start(d, e);
    return file_range(d, start, body_end(d, e));
}

span obj_copied(const doc *d, const obj_entry *e)
{
    if (e->in_objstm || !e->has_stream)
        return obj_body(d, e);
    span head = obj_head(d, e);
    if (!head.p)
        return obj_body(d, e);
    span data = obj_stream_data(d, e);
    const char *end = data.p && data.p + data.n > head.p + head.n ? data.p + data.n : head.p + head.n;
    return {head.p, end - head.p};
}

span obj_extent(const doc *d, const obj_entry *e)
{
    const span none = {nullptr, 0};
    if (!e)
        return none;
    if (e->in_objstm) {
        span t = member_text(e);
        return t.n > 0 ? t : none;
    }
    int64_t from = e->dict_off >= 0 ? e->dict_off : e->hdr_off;
    if (from < 0 || !d || !d->data)
        return none;
    int64_t to = obj_end_off(e) > 0 ? obj_end_off(e) : d->size;
    if (to > d->size)
        to = d->size;
    return from < to ? span{d->data + from, to - from} : none;
}

int64_t obj_length(const obj_entry *e)
{
    if (e->in_objstm)
        return e->text_len;
    return e->endobj_off > e->hdr_off ? e->endobj_off - e->hdr_off : 0;
}

char *get_obj_dict_text(const doc *d, const obj_entry *entry)
{
    span t = obj_dict(d, entry);
    return t.p ? dict_text_copy(t) : nullptr;
}

bool dict_text_lend(const doc *d, const obj_entry *entry, dict_text_ref *r)
{
    r->text = nullptr;
    r->len = 0;
    r->copy = nullptr;
    span t = obj_dict(d, entry);
    if (!t.p)
        return false;
    // Lent only where the copy would be the same bytes: no NUL to rewrite
    // and no name escape to decode.
    if (find_any3(t, 0, '\0', '#', '#') >= t.n) {
        r->text = t.p;
        r->len = t.n;
        return true;
    }
    r->copy = dict_text_copy(t);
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
