// In-place edits of dictionary texts: removing one entry, and inserting
// text before the closing ">>".
#include <cstring>

#include "base/base.h"
#include "lex/lex.h"

namespace quarlen {

namespace {

// End of the value of the entry whose "/key" starts at i, or -1 when i is
// no such entry: the key must be followed by a byte that cannot continue a
// name (the text's end does not count), then PDF white space and comments
// (a reader takes any of the six white-space bytes, or a comment, between a
// key and its value), then one complete value.
int64_t entry_value_end(skip_memo *values, const char *text, int64_t len, int64_t i, key key)
{
    int64_t k = key.n;
    if (text[i] != '/' || memcmp(text + i + 1, key.p, (size_t)k) != 0)
        return -1;
    int64_t j = i + 1 + k;
    if (j >= len || is_name_char((unsigned char)text[j]))
        return -1;
    j = skip_ws({text, len}, j);
    if (j >= len)
        return -1;
    return skip_pdf_value_memo(values, j);
}

} // namespace

int strip_dict_entry(char *text, key key)
{
    if (!text || !key.p)
        return 0;
    int64_t len = (int64_t)strlen(text);
    int64_t k = key.n;
    int64_t last = len - k - 1; // the last offset where "/key" fits
    // Every occurrence whose value does not close is passed over, and a
    // hostile text can hold one at nearly every offset: the memo keeps
    // those failures from each costing a scan to the end.
    skip_memo values;
    skip_memo_init(&values, {text, len});
    int64_t i = 0, e = -1;
    for (; i <= last; i++) {
        // Only a slash followed by the key's first byte can start the entry.
        if (k > 0) {
            i = find_pair({text, last + 2}, i, '/', key.p[0]);
            if (i < 0)
                break;
        } else {
            const void *hit = memchr(text + i, '/', (size_t)(last - i + 1));
            if (!hit)
                break;
            i = (const char *)hit - text;
        }
        e = entry_value_end(&values, text, len, i, key);
        if (e >= 0)
            break;
    }
    skip_memo_free(&values);
    if (e < 0)
        return 0;
    // One separating SPACE or TAB goes with the entry.
    int64_t cut = i;
    if (i > 0 && is_blank((unsigned char)text[i - 1]))
        cut = i - 1;
    memmove(text + cut, text + e, (size_t)(len - e + 1));
    return 1;
}

char *dict_append_before_close(char *text, const char *add)
{
    if (!text || !add)
        return text;
    size_t len = strlen(text);
    if (len <= 1 || text[len - 2] != '>' || text[len - 1] != '>')
        return text;
    size_t a = strlen(add);
    char *grown = (char *)mem_malloc(len + a + 1);
    if (!grown)
        return text; // the caller goes on without the addition
    memcpy(grown, text, len - 2);
    memcpy(grown + len - 2, add, a);
    memcpy(grown + len - 2 + a, ">>", 3);
    mem_free(text);
    return grown;
}

} // namespace quarlen
