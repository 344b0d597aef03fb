// The record of a sanitize's decisions: what each number is written as,
// the texts it owns (replaced, dropped, refused outside the table), its
// walk over the numbers that hold a text, and a record made without
// memory, which must answer "as the input" and still free what it is
// handed. Leaks show under the sanitizer suite.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/base_testing.h"
#include "lex/lex.h"
#include "output/output.h"

using namespace quarlen;

namespace {

char *text(const char *t) { return dict_text_copy({t, (int64_t)strlen(t)}); }

std::string text_at(const decisions &dec, int64_t n)
{
    const char *t = dec.text_of(n);
    return t ? t : "<none>";
}

TEST(Decisions, StoreMarkAndAskByNumber)
{
    decisions dec(9);
    ASSERT_TRUE(dec.ok());
    EXPECT_EQ(dec.last(), 9);
    struct step {
        const char *what;
        int64_t n;
        const char *stored;   // null: drop the text
        const char *want;     // what n holds after
    };
    const step steps[] = {
        {"a first text", 3, "<< /A 1 >>", "<< /A 1 >>"},
        {"a second replaces it", 3, "<< /B 2 >>", "<< /B 2 >>"},
        {"null drops it", 3, nullptr, "<none>"},
        {"the last number", 9, "<< /L 9 >>", "<< /L 9 >>"},
        {"number 0 holds no object", 0, "<< >>", "<none>"},
        {"past the table", 10, "<< >>", "<none>"},
        {"below it", -1, "<< >>", "<none>"},
    };
    for (const step &s : steps) {
        dec.store(s.n, s.stored ? text(s.stored) : nullptr);
        EXPECT_EQ(text_at(dec, s.n), s.want) << s.what;
    }
    // Storing the text a number already holds keeps it.
    char *t = text("<< /Same 1 >>");
    dec.store(5, t);
    dec.store(5, t);
    EXPECT_EQ(text_at(dec, 5), "<< /Same 1 >>");

    // Marks: the writer's three states, a text winning over empty.
    EXPECT_TRUE(dec.copies_input(4));
    dec.mark(4, BLANK_EMPTY);
    EXPECT_TRUE(dec.emptied(4));
    EXPECT_FALSE(dec.copies_input(4));
    dec.store(4, text("<< /Kept 1 >>"));
    EXPECT_TRUE(dec.copies_input(4));
    dec.mark(6, BLANK_KEEP_DATA);
    EXPECT_TRUE(dec.keeps_data(6));
    EXPECT_FALSE(dec.emptied(6));
    dec.mark(6, BLANK_NONE);
    EXPECT_EQ(dec.mark_of(6), BLANK_NONE);
    dec.mark(10, BLANK_EMPTY); // outside: passed over
    EXPECT_EQ(dec.mark_of(10), BLANK_NONE);
    EXPECT_EQ(dec.mark_of(-1), BLANK_NONE);

    // The walk over stored numbers: 4, 5, 9.
    EXPECT_EQ(dec.next_stored(-3), 4);
    EXPECT_EQ(dec.next_stored(0), 4);
    EXPECT_EQ(dec.next_stored(5), 5);
    EXPECT_EQ(dec.next_stored(6), 9);
    EXPECT_EQ(dec.next_stored(10), 10);
}

TEST(Decisions, AnEmptyTableAndANegativeOne)
{
    decisions none(0);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.next_stored(0), 1);
    decisions below(-1);
    EXPECT_FALSE(below.ok());
    below.store(0, text("<< >>"));
    EXPECT_EQ(below.next_stored(0), 0);
}

TEST(Decisions, WithoutMemoryEveryNumberIsAsTheInputHasIt)
{
    for (long k = 1; k <= 2; k++) {
        const unsigned long before = mem_failures();
        mem_fail_at(k);
        decisions dec(100);
        const bool reached = mem_fail_reached();
        mem_fail_at(0);
        ASSERT_TRUE(reached) << k;
        EXPECT_FALSE(dec.ok()) << k;
        EXPECT_EQ(mem_failures(), before + 1) << "the failure is counted, " << k;
        dec.store(7, text("<< /A 1 >>")); // freed, not kept
        dec.mark(7, BLANK_EMPTY);
        EXPECT_EQ(dec.text_of(7), nullptr) << k;
        EXPECT_TRUE(dec.copies_input(7)) << k;
        EXPECT_EQ(dec.next_stored(0), 101) << k;
    }
}

// Numbers up to the largest a file may use, few of them stored or marked:
// every answer as a plain map by number gives it, at the table's edges, on
// both sides of a page's bounds and from every point of the walk.
TEST(Decisions, SparseNumbersAnswerAsAMapByNumber)
{
    const int64_t lasts[] = {1, 7, 1023, 1024, 1025, 5000, 8388607};
    std::mt19937_64 rng(8);
    for (int64_t last : lasts) {
        decisions dec(last);
        ASSERT_TRUE(dec.ok()) << last;
        std::map<int64_t, std::string> texts;
        std::map<int64_t, unsigned char> marks;
        auto pick = [&]() -> int64_t {
            switch (rng() % 4) {
            case 0: return (int64_t)(rng() % (uint64_t)(last + 3)) - 1; // anywhere, and just outside
            case 1: return last - (int64_t)(rng() % 3);
            case 2: return ((int64_t)(rng() % 8) << 10) + (int64_t)(rng() % 3) - 1; // page bounds
            default: return (int64_t)(rng() % 40);
            }
        };
        for (int step = 0; step < 3000; step++) {
            const int64_t n = pick();
            const bool inside = n >= 0 && n <= last;
            switch (rng() % 3) {
            case 0: {
                std::string t = "<< /N " + std::to_string(step) + " >>";
                dec.store(n, text(t.c_str()));
                if (inside && n >= 1)
                    texts[n] = t;
                break;
            }
            case 1:
                dec.store(n, nullptr);
                texts.erase(n);
                break;
            default: {
                unsigned char m = (unsigned char)(rng() % 3);
                dec.mark(n, m);
                if (inside)
                    marks[n] = m;
            }
            }
            const int64_t q = pick();
            auto t = texts.find(q);
            ASSERT_EQ(text_at(dec, q), t == texts.end() ? "<none>" : t->second) << last << " " << q;
            auto m = marks.find(q);
            ASSERT_EQ(dec.mark_of(q), m == marks.end() ? (unsigned char)BLANK_NONE : m->second) << last << " " << q;
            auto next = texts.lower_bound(q < 0 ? 0 : q);
            ASSERT_EQ(dec.next_stored(q), next == texts.end() ? last + 1 : next->first)
                << last << " " << q;
        }
        ASSERT_TRUE(dec.ok());
        // The whole walk, in order.
        std::vector<int64_t> walked, want;
        for (int64_t n = dec.next_stored(0); n <= last; n = dec.next_stored(n + 1))
            walked.push_back(n);
        for (const auto &e : texts)
            want.push_back(e.first);
        EXPECT_EQ(walked, want) << last;
    }
}

// A text or mark whose page cannot be made is lost, the failure counted and
// the record no longer ok(); the text handed over is freed.
TEST(Decisions, APageThatCannotBeMadeLosesOnlyWhatFallsInIt)
{
    for (int what = 0; what < 2; what++) {
        decisions dec(5000);
        ASSERT_TRUE(dec.ok());
        dec.store(3, text("<< /A 1 >>"));
        char *b = text("<< /B 2 >>");
        const unsigned long before = mem_failures();
        mem_fail_at(1);
        if (what == 0)
            dec.store(4000, b);
        else
            dec.mark(4000, BLANK_EMPTY);
        if (what != 0)
            mem_free(b);
        const bool reached = mem_fail_reached();
        mem_fail_at(0);
        ASSERT_TRUE(reached) << what;
        EXPECT_EQ(mem_failures(), before + 1) << what;
        EXPECT_FALSE(dec.ok()) << what;
        EXPECT_EQ(dec.text_of(4000), nullptr) << what;
        EXPECT_EQ(dec.mark_of(4000), BLANK_NONE) << what;
        EXPECT_EQ(text_at(dec, 3), "<< /A 1 >>") << what;
        EXPECT_EQ(dec.next_stored(4), 5001) << what;
        // Marking as the input, or dropping where nothing is, needs no page.
        mem_fail_at(1);
        dec.mark(4500, BLANK_NONE);
        dec.store(4500, nullptr);
        EXPECT_FALSE(mem_fail_reached()) << what;
        mem_fail_at(0);
    }
}

} // namespace
