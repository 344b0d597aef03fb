// The tokens a reader cuts PDF syntax into, and the questions asked of
// them: which names a text holds (never in a string or a comment, and only
// whole names), and what a text keeps once the entries naming a removed
// kind are cut at their own level.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/work.h"
#include "fixture.h"
#include "quarlen.h"
#include "lex/lex.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

span span_of(const std::string &s) { return {s.data(), (int64_t)s.size()}; }

TEST(Tokens, KindsAndExtents)
{
    struct tcase {
        const char *text;
        token_kind kind;
        int64_t to;
    } cases[] = {
        {"  \r\n% a comment\n /X", tok_space, 17},
        {"/Name#20x(", tok_name, 9},
        {"/A/B", tok_name, 2},
        {"/", tok_name, 1},
        {"(a (nested) \\) string) rest", tok_string, 22},
        {"(never closed /JS", tok_string, 17},
        {"<4a53> x", tok_hex, 6},
        {"<4a53", tok_hex, 5},
        {"<< /A 1 >>", tok_dict_open, 2},
        {">> x", tok_dict_close, 2},
        {"> x", tok_other, 1},
        {"[1 2]", tok_array_open, 1},
        {"]", tok_array_close, 1},
        {"-12.5/X", tok_number, 5},
        {"true]", tok_keyword, 4},
        {"R", tok_keyword, 1},
        {"{ }", tok_other, 1},
        {")", tok_other, 1},
    };
    for (const tcase &c : cases) {
        const std::string s = c.text;
        token t = token_next(span_of(s), 0);
        EXPECT_EQ(t.kind, c.kind) << c.text;
        EXPECT_EQ(t.from, 0) << c.text;
        EXPECT_EQ(t.to, c.to) << c.text;
    }
    const std::string empty;
    EXPECT_EQ(token_next(span_of(empty), 0).kind, tok_end);
    const std::string nul("\0\0/A", 4);
    EXPECT_EQ(token_next(span_of(nul), 0).to, 2) << "NUL is white space";
}

TEST(Tokens, NamesAreWholeAndDecoded)
{
    const char *const keys[] = {"JS", "JavaScript"};
    const name_keys k = name_keys_of(keys, 2);
    struct ncase {
        const char *text;
        uint32_t want;
    } cases[] = {
        {"<< /JS (x) >>", 1},
        {"<< /S /JavaScript >>", 2},
        {"<< /J#53 1 /Java#53cript 2 >>", 3},
        {"<< /JSON 1 /JS.x 2 /JS_1 3 >>", 0}, // longer names, whatever the byte search says
        {"<< /T (/JS) /C (JavaScript) >>", 0},
        {"<< /T <2F4A53> >>", 0},
        {"<< % /JS\n /X 1 >>", 0},
        {"<< /X [/JS] >>", 1},
        {"<< /X (a \\) /JS) /Y /JS >>", 1},
        {"<< /X (never closed /JavaScript >>", 0},
    };
    for (const ncase &c : cases) {
        const std::string s = c.text;
        EXPECT_EQ(names_as_tokens(span_of(s), &k), c.want) << c.text;
    }
}

// Against the plain reference, on random texts made of the pieces that
// make tokens hard: every name the tokens hold, a reader reads, and the
// byte search finds too.
TEST(Tokens, NamesMatchTheReaderOnRandomTexts)
{
    const char *const keys[] = {"JS", "JavaScript", "Widget"};
    const name_keys k = name_keys_of(keys, 3);
    const char *pieces[] = {"/JS", "/JavaScript", "/Widget", "/J#53", "#53", "(", ")", "\\", "%", "\n", "<", ">",
                            "<<", ">>", "[", "]", " ", "/X", "1", "JS", "/", "\r", ".", "#"};
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; round++) {
        std::string s;
        int parts = (int)(rng() % 12);
        for (int p = 0; p < parts; p++)
            s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        uint32_t want = 0;
        for (int i = 0; i < 3; i++)
            if (fx::reader_names(s.c_str(), keys[i]))
                want |= 1u << i;
        const uint32_t got = names_as_tokens(span_of(s), &k);
        ASSERT_EQ(got, want) << s;
        ASSERT_EQ(got & names_in(&k, span_of(s)), got) << s;
    }
}

TEST(KindCuts, EntriesGoAtTheirOwnLevel)
{
    const char *const keys[] = {"JS", "JavaScript", "EmbeddedFile"};
    const name_keys k = name_keys_of(keys, 3);
    struct ccase {
        const char *in, *out; // out null: nothing to cut
    } cases[] = {
        {"<< /Type /Page /JS 1 >>", "<< /Type /Page >>"},
        {"<< /Type /Page /PieceInfo << /JS 1 /Keep 2 >> >>", "<< /Type /Page /PieceInfo << /Keep 2 >> >>"},
        {"<< /A << /S /JavaScript /JS (x) >> /Rect [0 0 1 1] >>", "<< /A << >> /Rect [0 0 1 1] >>"},
        {"<< /X [/Keep /JS] /Y 1 >>", "<< /Y 1 >>"},
        {"<< /X [<< /JS 1 /K 2 >> 3] >>", "<< /X [<< /K 2 >> 3] >>"},
        {"<< /Private /EmbeddedFile /Other 1 >>", "<< /Other 1 >>"},
        {"<< /T (/JS) /C (JavaScript) >>", nullptr},
        {"<< /A 1 /JS >>", "<< /A 1 >>"}, // a key without a value: the name alone
        {"<< /J#53 (x) /K 1 >>", "<< /K 1 >>"},
        {"<< /X 1 % /JS\n/Y 2 >>", nullptr}, // a comment names nothing
        // An object that is an array: its dictionaries lose whole entries,
        // never a name that would leave its key with the next value.
        {"[12 0 R << /Subtype /Link /A << /S /JavaScript /JS 13 0 R /Next 14 0 R >> >>]",
         "[12 0 R << /Subtype /Link /A << /Next 14 0 R >> >>]"},
        {" [<< /JS (x) >> [<< /K 1 /JS 2 >>]]", " [<< >> [<< /K 1 >>]]"},
    };
    for (const ccase &c : cases) {
        const std::string s = c.in;
        char *out = nullptr;
        int r = cut_kind_names(span_of(s), &k, &out);
        if (!c.out) {
            EXPECT_EQ(r, 0) << c.in;
            EXPECT_EQ(out, nullptr) << c.in;
            continue;
        }
        ASSERT_EQ(r, 1) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
        EXPECT_EQ(names_as_tokens({out, (int64_t)strlen(out)}, &k), 0u) << c.in;
        mem_free(out);
    }
}

// Nested deeper than the walk follows, the entry that holds the name goes
// whole at the deepest level followed; the levels above keep the rest.
TEST(KindCuts, DeepNestingIsCutAtABoundedDepth)
{
    const char *const keys[] = {"JS"};
    const name_keys k = name_keys_of(keys, 1);
    std::string s;
    for (int i = 0; i < 200; i++)
        s += "<< /Keep" + std::to_string(i) + " 1 /D ";
    s += "<< /JS (x) >>";
    for (int i = 0; i < 200; i++)
        s += " >>";
    char *out = nullptr;
    ASSERT_EQ(cut_kind_names(span_of(s), &k, &out), 1);
    const std::string got = out;
    mem_free(out);
    EXPECT_EQ(names_as_tokens(span_of(got), &k), 0u);
    EXPECT_EQ(got.compare(0, 17, "<< /Keep0 1 /D <<"), 0) << got.substr(0, 40);
    EXPECT_NE(got.find("/Keep30 1"), std::string::npos);
}

// Whatever the text, the cut leaves no name of the kind, and a text that
// names none stays as it is.
TEST(KindCuts, LeaveNoNameOnRandomTexts)
{
    const char *const keys[] = {"JS", "Widget"};
    const name_keys k = name_keys_of(keys, 2);
    const char *pieces[] = {"/JS", "/Widget", "/J#53", "(", ")", "\\", "%", "\n", "<", ">", "<<", ">>",
                            "[", "]", " ", "/X", "1", "/", "R", "0"};
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; round++) {
        std::string s = "<<";
        int parts = (int)(rng() % 14);
        for (int p = 0; p < parts; p++)
            s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        s += ">>";
        char *out = nullptr;
        int r = cut_kind_names(span_of(s), &k, &out);
        ASSERT_GE(r, 0) << s;
        if (r == 0) {
            ASSERT_EQ(names_as_tokens(span_of(s), &k), 0u) << s;
            continue;
        }
        ASSERT_EQ(names_as_tokens({out, (int64_t)strlen(out)}, &k), 0u) << s << " -> " << out;
        mem_free(out);
    }
}

} // namespace

// A text whose dictionaries and arrays never close, nested in one another,
// made every nested walk of the cuts read the rest of it: a 50 KB file
// (found by fuzzing) took seconds. The walks are charged for what they
// cover and, past a bound, only the names themselves are cut.
TEST(KindCuts, UnclosedNestingCostsBoundedWork)
{
    const std::string in = std::string(QUARLEN_SOURCE_DIR) + "/fuzz/regressions/pdf/full-kind-cuts-unclosed-nested-walks";
    const std::string bytes = fx::read_file(in);
    ASSERT_FALSE(bytes.empty());
    const std::string out = fx::temp_path("kind_cuts_unclosed_out.pdf");
    work_reset();
    quarlen_full(in.c_str(), out.c_str()); // written or refused, in bounded work
    const uint64_t stepped = g_work[work_bytes_stepped];
    EXPECT_LT(stepped, 200 * (uint64_t)bytes.size()) << stepped << " bytes stepped for " << bytes.size();
}
