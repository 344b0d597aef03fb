// Dictionary texts: NUL-terminated, NUL-free copies of one dictionary, and
// the tests made on them.
#include <climits>
#include <cstring>

#include "api/api.h"
#include "lex/lex.h"
#include "load/load.h"

namespace quarlen {

namespace {

// Writes the octal escape of a NUL byte, which a string may hold but a
// NUL-terminated copy cannot.
char *put_nul_escape(char *w)
{
    memcpy(w, "\\000", 4);
    return w + 4;
}

int64_t count_nuls(const char *text, int64_t from, int64_t to)
{
    int64_t n = 0;
    const char *p = text + from;
    const char *stop = text + to;
    while (p < stop) {
        const void *z = memchr(p, 0, (size_t)(stop - p));
        if (!z)
            break;
        n++;
        p = (const char *)z + 1;
    }
    return n;
}

// Copies text[from, to) to w, rewriting NUL bytes: inside a literal string
// as the escape \000 (an escaped NUL too), elsewhere as a SPACE. Returns the
// end of what was written.
char *copy_rewritten(const char *text, int64_t from, int64_t to, char *w)
{
    int64_t depth = 0; // literal string nesting
    for (int64_t i = from; i < to; i++) {
        char c = text[i];
        if (c == '\\' && depth > 0 && i + 1 < to) {
            // An escape inside a string: the second byte means nothing to
            // the nesting.
            if (text[i + 1] == 0) {
                w = put_nul_escape(w);
            } else {
                *w++ = c;
                *w++ = text[i + 1];
            }
            i++;
        } else if (c == 0) {
            if (depth > 0)
                w = put_nul_escape(w);
            else
                *w++ = ' ';
        } else {
            if (c == '(')
                depth++;
            else if (c == ')' && depth > 0)
                depth--;
            *w++ = c;
        }
    }
    return w;
}

} // namespace

char *dict_text_at(const char *text, int64_t len, int64_t start)
{
    if (start < 0 || len < 2 || start > len - 2 || text[start] != '<' || text[start + 1] != '<')
        return nullptr;
    int64_t end = skip_pdf_value(text, len, start); // just past the matching ">>"
    if (end < 0)
        return nullptr;
    return dict_text_copy(text, start, end);
}

char *dict_text_copy(const char *text, int64_t start, int64_t end)
{
    int64_t nuls = count_nuls(text, start, end);
    int64_t size = (end - start) + 3 * nuls + 1;
    char *copy = (char *)mem_malloc((size_t)size);
    if (!copy)
        return nullptr;
    // Only NUL bytes are rewritten; a text without any is copied as it is.
    char *w = nuls == 0 ? (char *)memcpy(copy, text + start, (size_t)(end - start)) + (end - start)
                        : copy_rewritten(text, start, end, copy);
    *w = 0;
    return copy;
}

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

int obj_has_js(const doc *d, const obj_entry *entry)
{
    char *text = get_obj_dict_text(d, entry);
    if (!text)
        return 0;
    int64_t len = (int64_t)strlen(text);
    int found = find_name(text, len, 0, len, "JavaScript") >= 0 ||
                find_name(text, len, 0, len, "JS") >= 0;
    mem_free(text);
    return found;
}

int count_aa_dict_entries(const char *text)
{
    if (!text)
        return 0;
    int64_t len = (int64_t)strlen(text);
    int64_t depth = 0;
    int count = 0;
    int64_t p = 0;
    while (p < len) {
        char c = text[p];
        if (c == '<' && p + 1 < len && text[p + 1] == '<') {
            depth++;
            p += 2;
        } else if (c == '>' && p + 1 < len && text[p + 1] == '>') {
            depth--;
            p += 2;
        } else if (c == '/' && depth == 1) {
            // A name at the dictionary's own level: key or value alike.
            int64_t q = p + 1;
            while (q < len && is_alnum((unsigned char)text[q]))
                q++;
            if (q > p + 1 && count < INT_MAX)
                count++;
            p = q;
        } else {
            p++;
        }
    }
    return count;
}

} // namespace quarlen
