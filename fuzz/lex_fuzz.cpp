// The lexical toolkit on raw bytes: every search, skip, reader and edit,
// from a start chosen by the input, over a buffer of exactly the input's
// size. Results must stay inside the range and keep their promises (a
// keyword found is a keyword there, a close found is ">>", a cursor only
// moves forward).
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/base.h"
#include "harness.h"
#include "lex/lex.h"
#include "load/load.h"

namespace {

const quarlen::key keywords[] = {"obj", "endobj", "stream", "endstream", "R"};
const quarlen::key keys[] = {"Type", "JS", "JavaScript", "Length", "Kids", "Names", "Annots", "AA", "A"};

void edit_text(char *t)
{
    // t is a NUL-terminated text from mem_malloc; the edits own it.
    for (quarlen::key key : keys)
        quarlen::strip_dict_entry(t, key);
    (void)quarlen::count_aa_dict_entries({t, (int64_t)strlen(t)});
    char *u = quarlen::dict_append_before_close(t, " /Length 5");
    FUZZ_CHECK(u != nullptr);
    size_t ul = strlen(u);
    (void)ul;
    quarlen::mem_free(u);
}

void run(const char *text, int64_t len, int64_t s)
{
    using namespace quarlen;
    int64_t r = skip_ws({text, len}, s);
    FUZZ_CHECK(r == s || (r > s && r <= len));

    for (key kw : keywords) {
        (void)kw_at({text, len}, s, kw);
        r = find_kw({text, len}, s, kw);
        FUZZ_CHECK(r == -1 || (r >= s && r + kw.n <= len && kw_at({text, len}, r, kw) == 1));
    }
    for (key k : keys) {
        int64_t limit = len - (s & 3);
        r = find_name(span_first({text, len}, limit), s, k);
        FUZZ_CHECK(r == -1 || (r >= s && r < limit && text[r] == '/'));
    }
    r = find_name_top({text, len}, s);
    FUZZ_CHECK(r == -1 || (r >= s && r < len && text[r] == '/'));
    r = find_dict_close({text, len}, s);
    FUZZ_CHECK(r == -1 || (r >= s && r + 2 <= len && text[r] == '>' && text[r + 1] == '>'));
    r = dict_stream_kw({text, len}, s);
    FUZZ_CHECK(r == -1 || (r > s && kw_at({text, len}, r, "stream") == 1));

    r = skip_pdf_value({text, len}, s);
    FUZZ_CHECK(r == -1 || (r > s && r <= len));
    r = value_end({text, len}, s);
    FUZZ_CHECK(r == -1 || (r > s && r <= len));

    // The entries of the dictionary at s: in order, each a name with a
    // value after it, inside the range; the walk ends at a ">>" or at -1.
    dict_entries w;
    if (dict_entries_begin(&w, {text, len}, s)) {
        dict_entry e;
        int64_t last = s + 1;
        while (dict_entries_next(&w, &e)) {
            FUZZ_CHECK(e.key > last && text[e.key] == '/' && e.value > e.key && e.end > e.value && e.end <= len);
            last = e.end - 1;
        }
        int64_t close = dict_entries_close_end(&w);
        FUZZ_CHECK(close == -1 || (close > last && close <= len && text[close - 1] == '>' && text[close - 2] == '>'));
    }

    // The object view of the value at s: a lookup's last and first lie
    // among its entries in order, dict_each gives each occurrence once; an
    // array's elements lie in order inside the range.
    const obj_view view = view_at({text, len}, s);
    for (key k : keys) {
        const dict_found f = dict_get(view, k);
        int64_t seen = 0, prev = -1;
        dict_each(view, k, [&](const view_entry &e) {
            FUZZ_CHECK(e.key > prev && text[e.key] == '/' && e.key_end > e.key && e.key_end <= e.value);
            FUZZ_CHECK(e.end > e.value && e.end <= len);
            prev = e.key;
            seen++;
            return true;
        });
        FUZZ_CHECK(seen == f.count && (f.count == 0) == (f.last.key < 0) && f.last.key == prev);
        FUZZ_CHECK(f.count == 0 || (f.first <= f.last.key && (f.first < f.last.key) == f.repeats()));
    }
    int64_t after = view.at;
    array_each(view, [&](const obj_view &el) {
        FUZZ_CHECK(el.at > after && el.at < len && el.kind != vk_none);
        after = el.at;
        return true;
    });

    int64_t cur = s;
    int64_t v = parse_int_at({text, len}, &cur);
    FUZZ_CHECK(cur >= s && (cur == s || cur <= len));
    FUZZ_CHECK(v >= -1 || cur > s);
    for (int k = 0; k < 64 && cur < len; k++) {
        int64_t before = cur;
        read_int_adv({text, len}, &cur);
        FUZZ_CHECK(cur >= before && cur <= len);
        if (cur == before)
            cur++;
    }

    if (char *t = dict_text_at({text, len}, s)) {
        FUZZ_CHECK(t[0] == '<' && t[1] == '<');
        int64_t tl = (int64_t)strlen(t);
        FUZZ_CHECK(tl >= 4 && t[tl - 1] == '>' && t[tl - 2] == '>');
        edit_text(t);
    }

    // A document of these bytes with no objects: references lead nowhere.
    doc none = {};
    none.data = const_cast<char *>(text);
    none.size = len;
    int64_t refs[16];
    int64_t a = find_name({text, len}, 0, "Annots");
    if (a >= 0) {
        r = collect_ref_list(&none, {text, len}, a, "Annots", refs, 16);
        FUZZ_CHECK(r <= 16);
        for (int64_t i = 0; i < r; i++)
            FUZZ_CHECK(refs[i] > 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int64_t len = (int64_t)size - 2;
    std::unique_ptr<char[]> text(new char[len > 0 ? len : 1]);
    if (len > 0)
        memcpy(text.get(), data + 2, (size_t)len);
    // The first two bytes pick a start, now and then one past the end.
    int64_t start = (int64_t)(data[0] | data[1] << 8) % (len + 2);
    run(text.get(), len, start);
    if (start != 0)
        run(text.get(), len, 0);

    // The edits on the raw input as a text of its own.
    char *t = (char *)quarlen::mem_malloc((size_t)len + 1);
    if (t) {
        if (len > 0)
            memcpy(t, data + 2, (size_t)len);
        t[len] = '\0';
        edit_text(t);
    }
    return 0;
}
