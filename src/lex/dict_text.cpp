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
