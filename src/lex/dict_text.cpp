// Dictionary texts: NUL-terminated, NUL-free copies of one dictionary, and
// the counts made on them.
#include <climits>
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"

namespace quarlen {

namespace {

// Writes the octal escape of a NUL byte, which a string may hold but a
// NUL-terminated copy cannot.
char *put_nul_escape(char *w)
{
    memcpy(w, "\\000", 4);
    return w + 4;
}

int64_t count_nuls(span t)
{
    int64_t n = 0;
    const char *p = t.p;
    const char *stop = t.p + t.n;
    while (p < stop) {
        const void *z = memchr(p, 0, (size_t)(stop - p));
        if (!z)
            break;
        n++;
        p = (const char *)z + 1;
    }
    return n;
}

// Copies the bytes of a literal string, t[from, to), to w: a NUL becomes the
// escape \000, an escaped NUL too, and every other escape stays as it is.
char *copy_string(span t, int64_t from, int64_t to, char *w)
{
    for (int64_t i = from; i < to; i++) {
        char c = t.p[i];
        if (c == '\\' && i + 1 < to) {
            // The second byte of an escape means nothing to the nesting.
            if (t.p[i + 1] == 0) {
                w = put_nul_escape(w);
            } else {
                *w++ = c;
                *w++ = t.p[i + 1];
            }
            i++;
        } else if (c == 0) {
            w = put_nul_escape(w);
        } else {
            *w++ = c;
        }
    }
    return w;
}

// Copies t to w, rewriting NUL bytes: inside a literal string as the escape
// \000 (an escaped NUL too), elsewhere as a SPACE. A string that does not
// close runs to the end of t. Returns the end of what was written.
char *copy_rewritten(span t, char *w)
{
    int64_t i = 0;
    while (i < t.n) {
        char c = t.p[i];
        if (c == '(') {
            int64_t e = literal_end(t, i);
            int64_t to = e < 0 ? t.n : e;
            w = copy_string(t, i, to, w);
            i = to;
            continue;
        }
        *w++ = c == 0 ? ' ' : c;
        i++;
    }
    return w;
}

} // namespace

char *dict_text_at(span t, int64_t start)
{
    if (start < 0 || t.n < 2 || start > t.n - 2 || t.p[start] != '<' || t.p[start + 1] != '<')
        return nullptr;
    int64_t end = skip_pdf_value(t, start); // just past the matching ">>"
    if (end < 0)
        return nullptr;
    return dict_text_copy({t.p + start, end - start});
}

char *dict_text_copy(span dict)
{
    int64_t nuls = count_nuls(dict);
    int64_t size = dict.n + 3 * nuls + 1;
    char *copy = (char *)mem_malloc((size_t)size);
    if (!copy)
        return nullptr;
    // Only NUL bytes are rewritten; a text without any is copied as it is.
    char *w = nuls == 0 ? (char *)memcpy(copy, dict.p, (size_t)dict.n) + dict.n
                        : copy_rewritten(dict, copy);
    *w = 0;
    // Names are searched, compared and cut in the text as a reader reads
    // them.
    decode_name_escapes(copy, w - copy);
    return copy;
}

int count_aa_dict_entries(span t)
{
    if (!t.p)
        return 0;
    // As tokens: a comment or a string names nothing and closes nothing,
    // even ">>"; a string that never closes holds the rest of the text.
    int64_t depth = 0;
    int count = 0;
    for (int64_t p = 0; p < t.n;) {
        const token k = token_next(t, p);
        if (k.kind == tok_dict_open)
            depth++;
        else if (k.kind == tok_dict_close)
            depth--;
        else if (k.kind == tok_name && depth == 1 && k.to > k.from + 1 &&
                 is_alnum((unsigned char)t.p[k.from + 1]) && count < INT_MAX)
            count++; // a name at the dictionary's own level: key or value alike
        p = k.to;
    }
    return count;
}

} // namespace quarlen
