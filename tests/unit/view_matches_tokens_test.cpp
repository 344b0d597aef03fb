// The object view against a reader's own-entries walk written plainly on
// tokens: on random texts made of the pieces that steer it (repeated and
// escaped keys, comments and strings holding ">>", unclosed values, deep
// nesting) every dictionary met, nested ones included, must give the same
// entries, the same answer to every lookup and the same word on whether
// its close was reached; every array the same elements. Then the view's
// steps through the model: a reference followed, a loop and a chain too
// deep refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/base_testing.h"
#include "base/work.h"
#include "fixture.h"
#include "lex/lex.h"
#include "lex/lex_testing.h"
#include "model/model.h"

using namespace quarlen;

namespace {

using fx::shown;

// ---- the plain walk ----------------------------------------------------------

struct plain_entry {
    int64_t key, value;
};
struct plain_dict {
    std::vector<plain_entry> entries;
    bool closed = false;
};

// Whether the dictionary walk from p meets a hex string before it ends: the
// value skip reads a lone "<" inside a nested dictionary as one byte (a
// fast-path difference walkers_match_tokens holds to its bounds), so there
// the value's end is taken from the skip, not from the tokens.
bool dict_meets_hex(span t, int64_t p)
{
    int64_t depth = 0;
    for (;;) {
        const token k = token_next(t, p);
        if (k.kind == tok_end || k.kind == tok_hex)
            return k.kind == tok_hex;
        if (k.kind == tok_dict_open)
            depth++;
        else if (k.kind == tok_dict_close && --depth == 0)
            return false;
        p = k.to;
    }
}

bool value_ws_only(span t, const token &k)
{
    for (int64_t i = k.from; i < k.to; i++)
        if (!is_value_ws((unsigned char)t.p[i]))
            return false;
    return true;
}

bool all_digits(span t, const token &k)
{
    for (int64_t i = k.from; i < k.to; i++)
        if (!is_digit((unsigned char)t.p[i]))
            return false;
    return true;
}

// Just past the value whose first token starts at p, as a reader ends it;
// -1 when it does not end inside t. A reference is an integer, value white
// space, an integer, value white space and R.
int64_t plain_value_end(span t, int64_t p)
{
    const token k = token_next(t, p);
    switch (k.kind) {
    case tok_string:
    case tok_hex:
        return token_unended(t, k) ? -1 : k.to;
    case tok_dict_open:
        if (dict_meets_hex(t, p))
            return skip_pdf_value(t, p);
        return token_value_end(t, p);
    case tok_array_open: {
        const token c = token_balance(t, p, tok_array_open, tok_array_close);
        return c.kind == tok_end ? -1 : c.to;
    }
    case tok_name:
        return k.to;
    case tok_keyword:
        // A bare word is a value when it begins with a letter (true, null,
        // R); "\\" or "#" where a value belongs begins none.
        return is_alpha((unsigned char)t.p[k.from]) ? k.to : -1;
    case tok_number: {
        if (t.p[k.from] == '.')
            return -1; // the value skip takes a number to begin with a digit or a sign
        if (!all_digits(t, k))
            return k.to;
        const token s1 = token_next(t, k.to);
        if (s1.kind != tok_space || !value_ws_only(t, s1))
            return k.to;
        const token g = token_next(t, s1.to);
        if (g.kind != tok_number || !all_digits(t, g))
            return k.to;
        const token s2 = token_next(t, g.to);
        if (s2.kind != tok_space || !value_ws_only(t, s2))
            return k.to;
        const token r = token_next(t, s2.to);
        return r.kind == tok_keyword && r.to == r.from + 1 && t.p[r.from] == 'R' ? r.to : k.to;
    }
    default:
        return -1;
    }
}

// The kind of the value at v, told from its first token.
view_kind plain_kind(span t, int64_t v)
{
    const token k = token_next(t, v);
    switch (k.kind) {
    case tok_dict_open: return vk_dict;
    case tok_array_open: return vk_array;
    case tok_name: return vk_name;
    case tok_string: case tok_hex: return vk_string;
    case tok_number: return plain_value_end(t, v) > k.to ? vk_ref : vk_number;
    case tok_keyword: return vk_keyword;
    case tok_other: return vk_other;
    default: return vk_none;
    }
}

bool opens(token_kind k) { return k == tok_string || k == tok_hex || k == tok_dict_open || k == tok_array_open; }

// The own entries of the dictionary whose "<<" is at open: a name, then
// the value after it; any other token where a key belongs is passed over.
plain_dict plain_entries(span t, int64_t open)
{
    plain_dict d;
    int64_t p = open + 2;
    for (;;) {
        p = token_skip_space(t, p);
        const token k = token_next(t, p);
        if (k.kind == tok_end)
            return d;
        if (k.kind == tok_dict_close) {
            d.closed = true;
            return d;
        }
        if (k.kind != tok_name) {
            const int64_t e = plain_value_end(t, p);
            if (e < 0 && opens(k.kind))
                return d; // it holds the rest of the text
            p = e > p ? e : p + 1;
            continue;
        }
        const int64_t v = token_skip_space(t, k.to);
        const token vk = token_next(t, v);
        if (vk.kind == tok_end)
            return d;
        if (vk.kind == tok_dict_close) {
            d.closed = true; // a key without a value
            return d;
        }
        const int64_t e = plain_value_end(t, v);
        if (e < 0)
            return d;
        d.entries.push_back({k.from, v});
        p = e;
    }
}

// The element starts of the array whose "[" is at open; *closed when the
// "]" was reached.
std::vector<int64_t> plain_elements(span t, int64_t open, bool *closed)
{
    std::vector<int64_t> out;
    *closed = false;
    int64_t p = open + 1;
    for (;;) {
        p = token_skip_space(t, p);
        const token k = token_next(t, p);
        if (k.kind == tok_end)
            return out;
        if (k.kind == tok_array_close) {
            *closed = true;
            return out;
        }
        const int64_t e = plain_value_end(t, p);
        if (e < 0) {
            if (opens(k.kind))
                return out;
            p++;
            continue;
        }
        out.push_back(p);
        p = e;
    }
}

// ---- the comparison ------------------------------------------------------------

const char *const lookup_keys[] = {"A", "AA", "B", "S", "JS", "Next", "AB"};

void expect_dict_agrees(span t, int64_t open, const std::string &s, int depth);

void expect_array_agrees(span t, int64_t open, const std::string &s, int depth)
{
    bool closed;
    const std::vector<int64_t> want = plain_elements(t, open, &closed);
    std::vector<obj_view> got;
    const bool got_closed = array_each(view_at(t, open), [&](const obj_view &el) {
        got.push_back(el);
        return true;
    });
    ASSERT_EQ(got_closed, closed) << "array at " << open << " in " << shown(s);
    ASSERT_EQ(got.size(), want.size()) << "array at " << open << " in " << shown(s);
    for (size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(got[i].at, want[i]) << "element " << i << " of array at " << open << " in " << shown(s);
        ASSERT_EQ(got[i].kind, plain_kind(t, got[i].at)) << "element " << i << " in " << shown(s);
        if (got[i].kind == vk_dict && depth < 40)
            expect_dict_agrees(t, got[i].at, s, depth + 1);
        else if (got[i].kind == vk_array && depth < 40)
            expect_array_agrees(t, got[i].at, s, depth + 1);
    }
}

void expect_dict_agrees(span t, int64_t open, const std::string &s, int depth)
{
    const plain_dict want = plain_entries(t, open);
    const obj_view v = view_at(t, open);
    ASSERT_EQ(v.kind, vk_dict);
    std::vector<view_entry> got;
    const bool got_closed = view_entries(v, [&](const view_entry &e) {
        got.push_back(e);
        return true;
    });
    ASSERT_EQ(got_closed, want.closed) << "dict at " << open << " in " << shown(s);
    ASSERT_EQ(got.size(), want.entries.size()) << "dict at " << open << " in " << shown(s);
    for (size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(got[i].key, want.entries[i].key) << "entry " << i << " at " << open << " in " << shown(s);
        ASSERT_EQ(got[i].value, want.entries[i].value) << "entry " << i << " at " << open << " in " << shown(s);
        ASSERT_EQ(got[i].key_end, token_next(t, got[i].key).to);
        ASSERT_EQ(got[i].end, plain_value_end(t, got[i].value)) << "entry " << i << " in " << shown(s);
        ASSERT_EQ(got[i].kind, plain_kind(t, got[i].value)) << "entry " << i << " in " << shown(s);
    }
    // Each lookup: the last of the key's entries, decoded, and every one.
    for (const char *k : lookup_keys) {
        const key kk = fx::key_of(k);
        std::vector<int64_t> occ;
        for (const plain_entry &e : want.entries) {
            char buf[64];
            const view_entry ve = {{e.key, e.value, -1}, token_next(t, e.key).to, vk_none};
            const int64_t n = view_key_decode(t, ve, buf, sizeof buf);
            if (n == kk.n && memcmp(buf, k, (size_t)n) == 0)
                occ.push_back(e.key);
        }
        const dict_found f = dict_get(v, kk);
        ASSERT_EQ(f.closed, want.closed) << k << " in " << shown(s);
        ASSERT_EQ(f.count, (int64_t)occ.size()) << k << " in " << shown(s);
        ASSERT_EQ(f.last.key, occ.empty() ? -1 : occ.back()) << k << " in " << shown(s);
        ASSERT_EQ(f.first, occ.empty() ? -1 : occ.front()) << k << " in " << shown(s);
        ASSERT_EQ(f.repeats(), occ.size() > 1);
        std::vector<int64_t> each;
        dict_each(v, kk, [&](const view_entry &e) {
            each.push_back(e.key);
            return true;
        });
        ASSERT_EQ(each, occ) << k << " in " << shown(s);
    }
    for (const view_entry &e : got) {
        if (e.kind == vk_dict && depth < 40)
            expect_dict_agrees(t, e.value, s, depth + 1);
        else if (e.kind == vk_array && depth < 40)
            expect_array_agrees(t, e.value, s, depth + 1);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

void expect_view_agrees(const std::string &s)
{
    fx::exact e(s);
    const span t = e;
    const obj_view v = view_at(t, 0);
    if (v.kind == vk_dict)
        expect_dict_agrees(t, v.at, s, 0);
    else if (v.kind == vk_array)
        expect_array_agrees(t, v.at, s, 0);
    else {
        // No dictionary: no entries, no lookup finds anything, no close.
        EXPECT_FALSE(view_entries(v, [](const view_entry &) { return true; }));
        EXPECT_FALSE(dict_get(v, "A").found());
    }
}

// Pieces drawn with weights: brackets often enough that values nest and
// close, keys that repeat and are spelled with escapes, and the bytes that
// hide a close (a string, a comment, a hex string).
std::string soup(std::mt19937_64 &rng, size_t pieces)
{
    static const char *const heavy[] = {
        "<<", ">>", "[", "]", "/A", "/A", "/A#41", "/#41", "/AA", "/B", "/S", "/JS", "/J#53", "/Next",
        "(>>)", "(", ")", "(\\))", "%>>\n", "% /A 1\n", "<4142>", "<", ">", " 1 0 R ", " 1 ", " 0 ",
        " R ", " true ", "{", "\\",
    };
    static const char *const light[] = {" ", "\n", "\r", "\f", "/", "#", "/A#4", "/#"};
    std::string s = rng() % 8 ? "<<" : "";
    for (size_t i = 0; i < pieces; i++) {
        if (rng() % 24 == 0)
            s.push_back('\0');
        else if (rng() % 5 == 0)
            s += light[rng() % (sizeof light / sizeof *light)];
        else
            s += heavy[rng() % (sizeof heavy / sizeof *heavy)];
    }
    return s;
}

} // namespace

TEST(ViewMatchesTokens, RandomTexts)
{
    std::mt19937_64 rng(20270104);
    for (int round = 0; round < 6000; round++) {
        const std::string s = soup(rng, (size_t)(rng() % 40));
        expect_view_agrees(s);
        if (HasFatalFailure())
            return;
    }
    for (int round = 0; round < 20; round++) {
        const std::string s = soup(rng, 400 + (size_t)(rng() % 800));
        expect_view_agrees(s);
        if (HasFatalFailure())
            return;
    }
}

TEST(ViewMatchesTokens, HostileTexts)
{
    std::vector<std::string> texts = {
        "<< /A 1 /A 2 /A#41 3 /A 4 >>",         // a repeated key, one spelled with an escape
        "<< /P << /A 1 >> /A 2 >>",              // a nested key is none of this level's
        "<< /X (>> /A 1) /A 2 >>",               // a string holding ">>"
        "<< % >> /A 1\n /A 2 >>",                // and a comment
        "<< /X <3E3E> /A 2 >>",                  // and a hex string
        "<< /A (unclosed",                       // an unclosed string holds the rest
        "<< /A [ 1 2 ",                          // and an unclosed array
        "<< /A 1 /B",                            // a key without a value, no close
        "<< /A 1 /B >>",                         // a key without a value before the close
        "<< 1 0 R /A 2 >>",                      // a value where a key belongs is passed over
        "<< ) /A 2 >>",                          // and so is a byte that begins none
        "<< /A ) /B 2 >>",                       // a value that is no value ends the walk
        "<< /A#4 1 /A#zz 2 /#41 3 >>",           // broken escapes are bytes; /#41 is /A
        "<< /AAA 1 /AA 2 /A 3 >>",               // a longer name is another key
        "<</A/B/A/C>>",                          // names as values, no spaces
        "[ 1 0 R 2 0 R /N (s) [ ] << >> ]",      // references are one element each
        "[ 1 %c\n 0 R ]",                        // a comment parts a reference
        "[ ) 1 > 2 ]",                           // stray bytes are passed over
    };
    std::string deep;
    for (int i = 0; i < 30; i++)
        deep += "<< /A [ ";
    texts.push_back(deep);
    for (int i = 0; i < 30; i++)
        deep += "] >> ";
    texts.push_back(deep);
    std::string repeated = "<<";
    for (int i = 0; i < 200; i++)
        repeated += i % 3 ? " /AA null" : " /A#41 << /S /JavaScript >>";
    texts.push_back(repeated + " >>");
    texts.push_back(repeated);
    for (const std::string &s : texts) {
        expect_view_agrees(s);
        if (HasFatalFailure())
            return;
    }
    // The answers a reader settles at a glance.
    struct {
        const char *text;
        const char *k;
        int64_t last, count;
        bool closed;
    } cases[] = {
        {"<< /A 1 /A 2 /#41 3 >>", "A", 13, 3, true},
        {"<< /A 1 /A 2 /A#41 3 >>", "A", 8, 2, true}, // /A#41 is /AA
        {"<< /P << /A 1 >> >>", "A", -1, 0, true},
        {"<< /X (>> /A 1) /A 2 >>", "A", 16, 1, true},
        {"<< % >> /A 1\n /A 2 >>", "A", 14, 1, true},
        {"<< /A 1 /X (>>", "A", 3, 1, false},
        {"<< /J#53 1 >>", "JS", 3, 1, true},
    };
    for (auto &c : cases) {
        fx::exact e(c.text);
        const dict_found f = dict_get(view_at(e, 0), fx::key_of(c.k));
        EXPECT_EQ(f.last.key, c.last) << c.text;
        EXPECT_EQ(f.count, c.count) << c.text;
        EXPECT_EQ(f.closed, c.closed) << c.text;
    }
}

TEST(ViewKinds, EachValueKind)
{
    struct {
        const char *text;
        view_kind kind;
    } cases[] = {
        {"<< >>", vk_dict}, {"[ ]", vk_array}, {"/N", vk_name}, {"(s)", vk_string}, {"<41>", vk_string},
        {"12", vk_number}, {"-1", vk_number}, {"1.5", vk_number}, {"12 0 R", vk_ref}, {"12 0 Rx", vk_number},
        {"12 %c\n0 R", vk_number}, {"true", vk_keyword}, {"null", vk_keyword}, {">>", vk_none},
        {"]", vk_none}, {"", vk_none}, {")", vk_other}, {"  % c\n /N", vk_name},
    };
    for (auto &c : cases) {
        fx::exact e(c.text);
        EXPECT_EQ(view_at(e, 0).kind, c.kind) << c.text;
    }
    fx::exact e("<< /Op#65n#41ction 7 0 R >>");
    view_entry got{};
    dict_each(view_at(e, 0), "OpenAction", [&](const view_entry &x) {
        got = x;
        return false;
    });
    char buf[16];
    ASSERT_EQ(view_key_decode(e, got, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "OpenAction");
    EXPECT_EQ(got.kind, vk_ref);
    EXPECT_EQ(view_ref_num(e, got.value), 7);
    // A key longer than the room: its length, and only the room written.
    EXPECT_EQ(view_key_decode(e, got, buf, 4), 10);
}

TEST(ViewObjects, ReferencesFollowedUnderOneGuard)
{
    // 4 names 5, 5 names 4: a loop; 6 has no dictionary.
    fx::loaded l(fx::simple_doc("/X 4 0 R", "", {{4, "<< /Next 5 0 R /A#41 (x) >>"}, {5, "<< /Next 4 0 R >>"}, {6, "(str)"}}));
    ASSERT_EQ(l.rc, 0);
    view_path path;
    {
        view_obj four(&l.d, 4, &path);
        ASSERT_TRUE(four.ok());
        EXPECT_EQ(path.depth, 1);
        const dict_found next = dict_get(four.v, "Next");
        ASSERT_TRUE(next.found());
        EXPECT_EQ(next.last.kind, vk_ref);
        EXPECT_TRUE(dict_get(four.v, "AA").closed);
        EXPECT_EQ(dict_get(four.v, "AA").count, 1); // /A#41 is /AA
        view_obj five(&l.d, view_ref_num(four.v.t, next.last.value), &path);
        ASSERT_TRUE(five.ok());
        const dict_found back = dict_get(five.v, "Next");
        view_obj again(&l.d, view_ref_num(five.v.t, back.last.value), &path);
        EXPECT_FALSE(again.ok()) << "a loop back to 4 is refused";
        EXPECT_EQ(path.depth, 2);
    }
    EXPECT_EQ(path.depth, 0) << "each view leaves the path as it closes";
    EXPECT_FALSE(view_obj(&l.d, 6).ok());
    EXPECT_FALSE(view_obj(&l.d, 99).ok());
    EXPECT_FALSE(view_obj(&l.d, 0).ok());
    EXPECT_FALSE(view_obj(&l.d, -3).ok());
    // A path full to its depth refuses one more, whatever the number.
    view_path full;
    full.depth = max_view_depth;
    for (int i = 0; i < max_view_depth; i++)
        full.open[i] = 1000 + i;
    EXPECT_FALSE(view_obj(&l.d, 4, &full).ok());
    EXPECT_EQ(full.depth, max_view_depth);
}

TEST(ViewCost, EachByteABoundedNumberOfTimes)
{
    // A dictionary of many entries, each a nested value: a lookup steps
    // over each byte a small constant number of times, repeated keys and
    // nesting or not.
    std::string s = "<<";
    for (int i = 0; i < 20000; i++)
        s += i % 2 ? " /A << /A [ 1 0 R (>>) ] >>" : " /A#41 % >>\n null";
    s += " >>";
    fx::exact e(s);
    work_reset();
    const dict_found f = dict_get(view_at(e, 0), "A");
    EXPECT_EQ(f.count, 10000);
    EXPECT_TRUE(f.closed);
    EXPECT_LE(g_work[work_bytes_stepped], 3 * (uint64_t)s.size());
    // Unclosed: the walk gives out once, not once per byte.
    std::string open = "<< /A 1 /B (" + std::string(100000, 'x');
    fx::exact o(open);
    work_reset();
    EXPECT_FALSE(dict_get(view_at(o, 0), "A").closed);
    EXPECT_LE(g_work[work_bytes_stepped], 3 * (uint64_t)open.size());
}
