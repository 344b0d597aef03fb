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

// Takes text[cut, e) out of the NUL-terminated text of len bytes. Where the
// bytes on either side would then read as one token ("/EmbeddedFi" and
// "le" around "/Length 3"), one SPACE stays between them: a cut must not
// make a name or keyword that was not there. An entry is at least "/k", so
// there is room.
void remove_range(char *text, int64_t len, int64_t cut, int64_t e)
{
    if (cut > 0 && e < len && e > cut && is_regular((unsigned char)text[cut - 1]) && is_regular((unsigned char)text[e]))
        text[cut++] = ' ';
    memmove(text + cut, text + e, (size_t)(len - e + 1));
}

} // namespace

bool strip_dict_entry(char *text, key key)
{
    if (!text || !key.p)
        return false;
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
        return false;
    // One separating SPACE or TAB goes with the entry.
    int64_t cut = i;
    if (i > 0 && is_blank((unsigned char)text[i - 1]))
        cut = i - 1;
    remove_range(text, len, cut, e);
    return true;
}

namespace {

// Where the cut of an entry whose "/key" starts at i begins: one
// separating SPACE or TAB goes with it.
int64_t cut_start(const char *text, int64_t i)
{
    return i > 0 && is_blank((unsigned char)text[i - 1]) ? i - 1 : i;
}

// Whether the name /k starts at i, with the name boundary after it.
bool name_at(const char *text, int64_t len, int64_t i, key k)
{
    return i >= 0 && i + 1 + k.n <= len && text[i] == '/' &&
           memcmp(text + i + 1, k.p, (size_t)k.n) == 0 &&
           (i + 1 + k.n == len || !is_name_char((unsigned char)text[i + 1 + k.n]));
}

} // namespace

bool cut_entry_at(char *text, int64_t at, key k)
{
    if (!text || !k.p)
        return false;
    int64_t len = (int64_t)strlen(text);
    if (!name_at(text, len, at, k))
        return false;
    skip_memo values;
    skip_memo_init(&values, {text, len});
    int64_t e = entry_value_end(&values, text, len, at, k);
    skip_memo_free(&values);
    if (e < 0)
        e = past_name(at, k); // no value to take: the name alone goes
    int64_t cut = cut_start(text, at);
    remove_range(text, len, cut, e);
    return true;
}

namespace {

// Cuts, in one pass, the /k entry at each position next() gives (from a
// start offset, the next candidate at or after it, or -1), each with its
// value where one can go with it. Positions inside an earlier cut are
// passed over. 1 when anything was cut.
template <class Next> bool cut_pass(char *text, key k, Next next)
{
    if (!text || !k.p || k.n == 0)
        return 0;
    int64_t len = (int64_t)strlen(text);
    if (len < k.n + 1)
        return 0;
    // The values are skipped over the text as it came: the cuts are made in
    // a copy of it and the result written back once.
    char *out = (char *)mem_malloc((size_t)len + 1);
    if (!out)
        return 0; // counted as a failed allocation: the run fails
    skip_memo values;
    skip_memo_init(&values, {text, len});
    int64_t w = 0, from = 0; // text[from ..] is still to be copied
    for (int64_t i = 0;;) {
        i = next(i);
        if (i < 0)
            break;
        if (!name_at(text, len, i, k)) {
            i++;
            continue;
        }
        int64_t e = entry_value_end(&values, text, len, i, k);
        if (e < 0)
            e = past_name(i, k);
        int64_t cut = cut_start(text, i);
        if (cut < from)
            cut = from; // that byte went with the previous cut
        memcpy(out + w, text + from, (size_t)(cut - from));
        w += cut - from;
        // As remove_range: the cut leaves no new token behind.
        if (w > 0 && e < len && e > cut && is_regular((unsigned char)out[w - 1]) && is_regular((unsigned char)text[e]))
            out[w++] = ' ';
        from = i = e;
    }
    skip_memo_free(&values);
    bool changed = from > 0;
    memcpy(out + w, text + from, (size_t)(len - from + 1));
    if (changed)
        memcpy(text, out, (size_t)(w + len - from + 1));
    mem_free(out);
    return changed;
}

} // namespace

bool strip_dict_entries(char *text, key k)
{
    const span t = {text, text ? (int64_t)strlen(text) : 0};
    return cut_pass(text, k, [&](int64_t i) { return k.n > 0 ? find_pair(t, i, '/', k.p[0]) : -1; });
}

bool cut_entries_at(char *text, key k, const int64_t *at, int64_t count)
{
    int64_t j = 0;
    return cut_pass(text, k, [&](int64_t i) {
        while (j < count && at[j] < i)
            j++;
        return j < count ? at[j++] : -1;
    });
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
