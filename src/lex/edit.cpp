// In-place edits of dictionary texts: removing a key's entries, and
// inserting text before the closing ">>".
#include <cstring>

#include "base/base.h"
#include "base/growable.h"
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

// One entry to remove: the bytes [from, to).
struct cut {
    int64_t from, to;
};
// The entries found, the first few in place: most texts lose at most one
// or two entries, and those must cost no allocation.
struct cut_list {
    cut first[8];
    int64_t count;
    growable<cut, int64_t, 16, growth::spare> more; // from the ninth on
    bool push(cut c)
    {
        if (count < 8) {
            first[count++] = c;
            return true;
        }
        if (!more.push(c))
            return false;
        count++;
        return true;
    }
    const cut &at(int64_t i) const { return i < 8 ? first[i] : more.items[i - 8]; }
};

// Lists the entries /k of text[0 .. len) from `from` on, in order, each
// search going on after the value of the one before (an entry inside a
// removed value goes with it). When the list cannot grow, the entry it
// could not take is put in *spill and the listing stops there.
void list_entries(const char *text, int64_t len, int64_t from, key key, cut_list *cuts, cut *spill)
{
    int64_t k = key.n;
    int64_t last = len - k - 1; // the last offset where "/key" fits
    // Every occurrence whose value does not close is passed over, and a
    // hostile text can hold one at nearly every offset: the memo keeps
    // those failures from each costing a scan to the end.
    skip_memo values;
    skip_memo_init(&values, {text, len});
    int64_t floor = from; // no blank before it goes with an entry
    for (int64_t i = from; i <= last; i++) {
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
        int64_t e = entry_value_end(&values, text, len, i, key);
        if (e < 0)
            continue;
        // One separating SPACE or TAB goes with the entry.
        cut c = {i > floor && is_blank((unsigned char)text[i - 1]) ? i - 1 : i, e};
        if (!cuts->push(c)) {
            *spill = c;
            break;
        }
        floor = e;
        i = e - 1;
    }
    skip_memo_free(&values);
}

// Removes the listed ranges, in order and apart, in one pass; returns the
// new length.
int64_t remove_cuts(char *text, int64_t len, const cut_list &cuts)
{
    int64_t w = cuts.at(0).from;
    for (int64_t c = 0; c < cuts.count; c++) {
        int64_t keep_to = c + 1 < cuts.count ? cuts.at(c + 1).from : len + 1; // the NUL too
        int64_t from = cuts.at(c).to;
        memmove(text + w, text + from, (size_t)(keep_to - from));
        w += keep_to - from;
    }
    return w - 1;
}

} // namespace

int strip_dict_entry(char *text, key key)
{
    if (!text || !key.p)
        return 0;
    int64_t len = (int64_t)strlen(text);
    int removed = 0;
    int64_t from = 0;
    // A reader takes the last of a repeated key, so every occurrence goes.
    // Without memory for the list the entries are removed a few at a time,
    // each round going on where the one before stopped.
    for (;;) {
        cut_list cuts = {};
        cut spill = {-1, -1};
        list_entries(text, len, from, key, &cuts, &spill);
        int64_t gone = 0;
        if (cuts.count > 0) {
            int64_t before = len;
            len = remove_cuts(text, len, cuts);
            gone = before - len;
            removed = 1;
        }
        cuts.more.release();
        if (spill.from < 0)
            return removed;
        cut_list one = {};
        one.push({spill.from - gone, spill.to - gone});
        len = remove_cuts(text, len, one);
        removed = 1;
        from = one.first[0].from;
    }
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
