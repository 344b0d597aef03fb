// Integers at a cursor and arrays of references: cursor rules, saturation
// of over-long digit runs, inline and referenced arrays, capacity.
#include <gtest/gtest.h>

#include "fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "lex/lex.h"
#include "load/load.h"

using namespace quarlen;

namespace {

using fx::exact;

struct int_case {
    std::string text;
    int64_t cursor;
    int64_t want, cursor_after;
};

void check_reader(int64_t (*reader)(span, int64_t *), const int_case &c)
{
    exact e(c.text);
    int64_t cur = c.cursor;
    EXPECT_EQ(reader(e, &cur), c.want) << c.text;
    EXPECT_EQ(cur, c.cursor_after) << c.text;
}

const int64_t max64 = INT64_MAX;

} // namespace

TEST(ParseIntAt, CursorRules)
{
    const int_case cases[] = {
        {"  -12x", 0, -12, 5},
        {"12", 0, 12, 2},            // digits to the end
        {"007", 0, 7, 3},            // leading zeros
        {"-0", 0, 0, 2},
        {std::string("\0\t\n\f\r 9", 7), 0, 9, 7},
        {"x 42 y", 1, 42, 4},
        {"+5", 0, -1, 0},            // no plus sign
        {"- 5", 0, -1, 0},
        {"-", 0, -1, 0},             // a minus sign as the last byte
        {"a", 0, -1, 0},
        {"   ", 0, -1, 0},           // white space to the end
        {"\v5", 0, -1, 0},           // VT is not skipped
        {"", 0, -1, 0},
        {"5", 1, -1, 1},             // cursor at the end
        {"5", 9, -1, 9},
        {"5", -1, -1, -1},           // a cursor before the text
        {"5", INT64_MIN, -1, INT64_MIN},
        {"5", INT64_MAX, -1, INT64_MAX},
        {"1.5", 0, 1, 1},
        // Over-long runs: consumed whole, saturated.
        {"9223372036854775807", 0, max64, 19},
        {"9223372036854775808", 0, max64, 19},
        {"99999999999999999999999 0 R", 0, max64, 23},
        {"-99999999999999999999999", 0, -max64, 24},
        {"00000000000000000000000000000042", 0, 42, 32},
    };
    for (auto &c : cases)
        check_reader(parse_int_at, c);
}

TEST(ReadIntAdv, AcceptsPlusAsWell)
{
    const int_case cases[] = {
        {"+5", 0, 5, 2},
        {"12", 0, 12, 2}, // the last two bytes: cursor at the end
        {" -3 ", 0, -3, 3},
        {"+", 0, -1, 0},
        {"+-5", 0, -1, 0},
        {"x", 0, -1, 0},
        {"+99999999999999999999", 0, max64, 21},
    };
    for (auto &c : cases)
        check_reader(read_int_adv, c);
}

TEST(IntegerReaders, AlwaysMoveForwardOnSuccess)
{
    std::mt19937 rng(3);
    const std::string alphabet = std::string("0123456789-+ \t\0x", 16);
    for (int round = 0; round < 20000; round++) {
        std::string t;
        for (size_t i = 0, n = rng() % 40; i < n; i++)
            t += alphabet[rng() % alphabet.size()];
        exact e(t);
        for (int64_t s = 0; s <= e.n; s++) {
            for (auto reader : {parse_int_at, read_int_adv}) {
                int64_t cur = s;
                int64_t v = reader(e, &cur);
                if (cur != s) {
                    ASSERT_GT(cur, s);
                    ASSERT_LE(cur, e.n);
                    ASSERT_TRUE(is_digit((unsigned char)e.p[cur - 1]));
                } else {
                    ASSERT_EQ(v, -1);
                }
            }
        }
    }
}

// ---- reference arrays ---------------------------------------------------

namespace {

// A hand-built document: file bytes and a table of entries pointing into
// them (or into object-stream texts), as the loader would leave it.
struct refdoc {
    exact file;
    std::vector<obj_entry> items;
    objvec objs{};
    explicit refdoc(const std::string &bytes) : file(bytes) {}

    // An entry for "N 0 obj" at the i-th occurrence of its header.
    void add_file_obj(int64_t num, const std::string &header_text)
    {
        std::string all(file.p, (size_t)file.n);
        size_t h = all.find(header_text);
        ASSERT_NE(h, std::string::npos);
        obj_entry e{};
        e.num = num;
        e.hdr_off = (int64_t)h;
        e.dict_off = e.stream_kw_off = e.data_off = e.data_end = -1;
        size_t body = h + header_text.size();
        while (body < all.size() && all[body] == ' ')
            body++;
        if (all.compare(body, 2, "<<") == 0)
            e.dict_off = (int64_t)body;
        size_t end = all.find("endobj", h);
        e.endobj_off = end == std::string::npos ? -1 : (int64_t)end;
        items.push_back(e);
    }
    void add_member(int64_t num, const exact &text)
    {
        obj_entry e{};
        e.num = num;
        e.hdr_off = e.dict_off = e.stream_kw_off = e.data_off = e.data_end = -1;
        e.endobj_off = -1;
        e.in_objstm = 1;
        e.text = text.p;
        e.text_len = text.n;
        items.push_back(e);
    }
    const objvec *table()
    {
        objs.items = items.data();
        objs.count = (int32_t)items.size();
        objs.capacity = objs.count;
        return &objs;
    }
    // A document over the file and the table, as the references are
    // resolved in one.
    doc whole{};
    const doc *model()
    {
        whole.data = file.p;
        whole.size = file.n;
        whole.objs = *table();
        return &whole;
    }
};

struct refs {
    int64_t result;
    std::vector<int64_t> nums;
    bool operator==(const refs &o) const { return result == o.result && nums == o.nums; }
};

std::ostream &operator<<(std::ostream &os, const refs &r)
{
    os << r.result << " [";
    for (int64_t n : r.nums)
        os << " " << n;
    return os << " ]";
}

// collect_ref_list over a dictionary text in an exact block, with an out
// array of exactly capacity entries; the key is searched from offset 0.
refs collect(const std::string &dict, const char *key, int64_t capacity = 16,
             refdoc *rd = nullptr, int64_t from = 0)
{
    exact text(dict);
    int64_t *out = (int64_t *)malloc(sizeof(int64_t) * (size_t)capacity);
    refdoc none("");
    refdoc *d = rd ? rd : &none;
    int64_t r = collect_ref_list(d->model(), text, from, fx::key_of(key), out, capacity);
    refs got{r, {}};
    for (int64_t i = 0; i < r && i < capacity; i++)
        got.nums.push_back(out[i]);
    free(out);
    return got;
}

} // namespace

TEST(CollectRefList, InlineArrays)
{
    struct {
        std::string dict;
        refs want;
    } cases[] = {
        {"<< /Kids [3 0 R 4 0 R] >>", {2, {3, 4}}},
        {"<< /Kids [3 1 R] >>", {1, {3}}},               // a generation is never a number
        {"<< /Kids [] >>", {0, {}}},
        {"<< /Kids [", {0, {}}},                         // a lone "[" at the end
        {"<< /Kids [  ", {0, {}}},
        {"<< /Kids [1 2 3] >>", {2, {1, 3}}},            // 2 is the generation of 1
        {"<< /Kids [0 0 R 5 0 R] >>", {1, {5}}},         // 0 is not stored
        {"<< /Kids [<< /Rect [0 0 10 10] >> 5 0 R] >>", {1, {10}}},
        {"<< /Kids [7 0 R 8 0 R", {2, {7, 8}}},          // unterminated: what was read
        {"<< /Kids [7 0 R /X 8] >>", {2, {7, 8}}},
        {"<< /Kids [-7 0 R 8 0 R] >>", {2, {7, 8}}},     // "-" is passed over, 7 then taken
        {"<< /Kids [99999999999999999999 0 R 4 0 R] >>", {2, {INT64_MAX, 4}}},
        {"<< /Kids\n[3 0 R]>>", {1, {3}}},
        {"<< /KidsX [3 0 R] /Kids [4 0 R] >>", {1, {4}}},
        {"<< /Kids /Foo /Kids [7 0 R] >>", {1, {7}}},    // not an array: next occurrence
        {"<< /Kids (x) /Kids << >> /Kids [7 0 R] >>", {1, {7}}},
        {"<< /Kids /Foo >>", {-1, {}}},
        {"<< /Kids", {-1, {}}},                          // no value
        {"<< /Kids   ", {-1, {}}},
        {"<< /Other [1 0 R] >>", {-1, {}}},
        {"<< /Kids 0 0 R >>", {-1, {}}},                 // reference to object 0
        {"<< /Kids 12 0 R >>", {-1, {}}},                // empty table: not found
        {"<< /Kids -3 >>", {-1, {}}},                    // "-" is neither "[" nor a digit
    };
    for (auto &c : cases)
        EXPECT_EQ(collect(c.dict, "Kids"), c.want) << c.dict;
}

TEST(CollectRefList, CapacityAndStart)
{
    EXPECT_EQ(collect("<< /Annots [1 0 R 2 0 R 3 0 R] >>", "Annots", 2), (refs{2, {1, 2}}));
    EXPECT_EQ(collect("<< /Annots [1 0 R 2 0 R 3 0 R] >>", "Annots", 1), (refs{1, {1}}));
    EXPECT_EQ(collect("<< /Annots [1 0 R] >>", "Annots", 0), (refs{0, {}}));
    // The search for the key starts at from.
    std::string t = "<< /A [1 0 R] /A [2 0 R] >>";
    EXPECT_EQ(collect(t, "A", 4, nullptr, 3), (refs{1, {1}}));
    EXPECT_EQ(collect(t, "A", 4, nullptr, 4), (refs{1, {2}}));
    EXPECT_EQ(collect(t, "A", 4, nullptr, 20), (refs{-1, {}}));
    EXPECT_EQ(collect(t, "A", 4, nullptr, INT64_MAX), (refs{-1, {}}));
    EXPECT_EQ(collect(t, "A", 4, nullptr, INT64_MIN), (refs{1, {1}}));
}

TEST(CollectRefList, ArrayInAReferencedFileObject)
{
    refdoc rd("%PDF\n12 0 obj [5 0 R 6 0 R] endobj\n"
              "13 0 obj << /X [9 0 R] >> endobj\n"
              "14 0 obj 5 endobj\n"
              "15 0 obj [8 0 R");
    rd.add_file_obj(12, "12 0 obj");
    rd.add_file_obj(13, "13 0 obj"); // from its dictionary: the first "[" anywhere
    rd.add_file_obj(14, "14 0 obj");
    rd.add_file_obj(15, "15 0 obj"); // no endobj: to the end of the file
    EXPECT_EQ(collect("<< /Annots 12 0 R >>", "Annots", 16, &rd), (refs{2, {5, 6}}));
    EXPECT_EQ(collect("<< /Annots 12 >>", "Annots", 16, &rd), (refs{2, {5, 6}}));
    EXPECT_EQ(collect("<< /Annots 13 0 R >>", "Annots", 16, &rd), (refs{1, {9}}));
    EXPECT_EQ(collect("<< /Annots 14 0 R >>", "Annots", 16, &rd), (refs{-1, {}}));
    EXPECT_EQ(collect("<< /Annots 15 0 R >>", "Annots", 16, &rd), (refs{1, {8}}));
    EXPECT_EQ(collect("<< /Annots 16 0 R >>", "Annots", 16, &rd), (refs{-1, {}}));
    EXPECT_EQ(collect("<< /Annots 99999999999999999999 0 R >>", "Annots", 16, &rd),
              (refs{-1, {}}));
    // The "[" is searched only up to the object's end.
    refdoc cut("1 0 obj 5 endobj [7 0 R]");
    cut.add_file_obj(1, "1 0 obj");
    EXPECT_EQ(collect("<< /Annots 1 0 R >>", "Annots", 16, &cut), (refs{-1, {}}));
}

TEST(CollectRefList, ArrayInAnObjectStreamMember)
{
    exact member_text("[4 0 R 5 0 R]");
    exact bare("4 0 R");
    exact empty("");
    refdoc rd("x");
    rd.add_member(20, member_text);
    rd.add_member(21, bare);
    rd.add_member(22, empty);
    EXPECT_EQ(collect("<< /Kids 20 0 R >>", "Kids", 16, &rd), (refs{2, {4, 5}}));
    EXPECT_EQ(collect("<< /Kids 21 0 R >>", "Kids", 16, &rd), (refs{-1, {}}));
    EXPECT_EQ(collect("<< /Kids 22 0 R >>", "Kids", 16, &rd), (refs{-1, {}}));
}

TEST(CollectRefList, LookupTakesTheFirstEntryWithTheNumber)
{
    refdoc rd("1 0 obj [2 0 R] endobj 1 0 obj [3 0 R] endobj");
    rd.add_file_obj(1, "1 0 obj");
    obj_entry second = rd.items[0];
    second.hdr_off = 23;
    rd.items.push_back(second);
    EXPECT_EQ(collect("<< /K 1 0 R >>", "K", 4, &rd), (refs{1, {2}}));
    // The same with the table's number index in place.
    exact text("<< /K 1 0 R >>");
    int64_t out[4];
    objvec *t = const_cast<objvec *>(rd.table());
    objvec_build_index(t, 1);
    ASSERT_NE(t->index, nullptr);
    rd.whole.data = rd.file.p;
    rd.whole.size = rd.file.n;
    rd.whole.objs = *t;
    EXPECT_EQ(collect_ref_list(&rd.whole, text, 0, "K", out, 4), 1);
    EXPECT_EQ(out[0], 2);
    objvec_drop_index(t);
}

// Random arrays: the result never exceeds the capacity, nothing is written
// past it (the out block is exactly capacity entries) and the walk ends.
TEST(CollectRefList, RandomArraysStayInBounds)
{
    std::mt19937 rng(17);
    const std::string alphabet = "0123456789 R[]<>/()-+";
    for (int round = 0; round < 20000; round++) {
        std::string t = "/A ";
        for (size_t i = 0, n = rng() % 40; i < n; i++)
            t += alphabet[rng() % alphabet.size()];
        int64_t cap = (int64_t)(rng() % 4);
        refs r = collect(t, "A", cap);
        ASSERT_LE(r.result, cap) << t;
        for (int64_t n : r.nums)
            ASSERT_GT(n, 0);
    }
}
