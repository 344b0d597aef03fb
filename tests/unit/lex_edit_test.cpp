// Dictionary text edits: which occurrence of a key goes, with how much of
// its surroundings, and the insertion before the closing ">>".
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/base.h"
#include "base/base_testing.h"
#include "fixture.h"
#include "lex/lex.h"

using namespace quarlen;

namespace {

// The text in its own block of exactly its length plus the NUL, edited in
// place; returns the result and leaves the edited text in *after.
int strip(const std::string &text, const char *key, std::string *after)
{
    char *t = (char *)malloc(text.size() + 1);
    memcpy(t, text.c_str(), text.size() + 1);
    int r = strip_dict_entry(t, fx::key_of(key));
    *after = t;
    free(t);
    return r;
}

// A text owned the way dictionary texts are, through the library allocator.
char *owned(const std::string &s)
{
    char *t = (char *)mem_malloc(s.size() + 1);
    memcpy(t, s.c_str(), s.size() + 1);
    return t;
}

} // namespace

TEST(StripDictEntry, RemovesTheFirstCompleteEntry)
{
    struct {
        std::string before;
        const char *key;
        int want;
        std::string after;
    } cases[] = {
        {"<< /Type /Catalog /OpenAction 5 0 R /Pages 2 0 R >>", "OpenAction", 1,
         "<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /Length1 5 /Length 7 >>", "Length", 1, "<< /Length1 5 >>"},
        {"<</AA<</O 3 0 R>>>>", "AA", 1, "<<>>"},
        // A cut must not join its neighbours into a name: "/EmbeddedFi"
        // and "le" stay two tokens.
        {"<< /Type /EmbeddedFi/Length 3le >>", "Length", 1, "<< /Type /EmbeddedFi le >>"},
        {"<< /Ja/A 1vaScript >>", "A", 1, "<< /Ja vaScript >>"},
        {"<< /X 1/A 2/Y 3 >>", "A", 1, "<< /X 1/Y 3 >>"}, // a slash parts them already
        {"<< /AA (abc >>", "AA", 0, "<< /AA (abc >>"},         // the value never ends
        {"/AA 1 >>", "AA", 1, " >>"},                           // key at position 0
        {"<<  /A 1 >>", "A", 1, "<<  >>"},                      // only one space goes
        {"<<\t/A 1 >>", "A", 1, "<< >>"},                       // a TAB goes too
        {"<<\n/A 1 >>", "A", 1, "<<\n >>"},                     // an LF stays
        {"<< /A   ", "A", 0, "<< /A   "},                       // only white space follows
        {"<< /A", "A", 0, "<< /A"},                             // the key ends the text
        {"<< /A (x /A 1 >>", "A", 1, "<< /A (x >>"},            // first unskippable, later one goes
        {"<< /AAx 1 /AA_1 2 /AA 3 >>", "AA", 1, "<< /AAx 1 /AA_1 2 >>"},
        {"<< /AA/Foo >>", "AA", 1, "<< >>"},
        {"<< /AA[1 2] /B 1 >>", "AA", 1, "<< /B 1 >>"},
        {"<< /AA(x) >>", "AA", 1, "<< >>"},
        {"<< /AA.5 >>", "AA", 0, "<< /AA.5 >>"},               // "." is a boundary, .5 no value
        {"<< /AA .5 /AA 1 >>", "AA", 1, "<< /AA .5 >>"},
        {"<< /S /A /B 1 >>", "A", 1, "<< /S 1 >>"},             // a name used as a value
        {"<< /T (/A 1) >>", "A", 1, "<< /T () >>"},             // inside a string
        {"<< /K << /A 1 >> >>", "A", 1, "<< /K << >> >>"},      // nested
        {"<< /A\f1 >>", "A", 1, "<< >>"},                       // FF separates a key from its value
        {"<< /A %c\n 1 >>", "A", 1, "<< >>"},                   // so does a comment
        {"<< /A %c\r6 0 R/B 2 >>", "A", 1, "<</B 2 >>"},
        {"<< /A % no line end", "A", 0, "<< /A % no line end"}, // the comment runs to the end
        {"<< /A (%) >>", "A", 1, "<< >>"},                      // "%" in a string is no comment
        {"<< /A 1 0 R /B 2 >>", "A", 1, "<< /B 2 >>"},          // a reference is one value
        {"<< /a 1 >>", "A", 0, "<< /a 1 >>"},                   // case counts
        {"/A", "A", 0, "/A"},                                   // shorter than key + 1 byte after
        {"A", "A", 0, "A"},
        {"", "A", 0, ""},
        {"<< /AA 1 /AA 2 >>", "AA", 1, "<< /AA 2 >>"},          // one entry per call
    };
    for (auto &c : cases) {
        std::string after;
        EXPECT_EQ(strip(c.before, c.key, &after), c.want) << c.before << " - " << c.key;
        EXPECT_EQ(after, c.after) << c.before << " - " << c.key;
    }
}

namespace {

bool ref_name_char(unsigned char c) { return isalnum(c) || c == '+' || c == '-' || c == '_'; }

// Neither white space nor a delimiter.
bool ref_regular(unsigned char c)
{
    return c != 0 && !strchr(" \t\n\r\f", c) && !strchr("()<>[]{}/%", c);
}

// strip_dict_entry one position at a time, without any search shortcut.
int ref_strip(std::string &t, const std::string &key)
{
    size_t L = t.size(), K = key.size();
    if (L < K + 1)
        return 0;
    for (size_t i = 0; i + K + 1 <= L; i++) {
        if (t[i] != '/' || t.compare(i + 1, K, key) != 0 || i + K + 1 >= L ||
            ref_name_char((unsigned char)t[i + K + 1]))
            continue;
        // Any of the six white-space bytes, and comments to their line end.
        size_t j = i + K + 1;
        for (;;) {
            if (j < L && (t[j] == ' ' || t[j] == '\t' || t[j] == '\n' || t[j] == '\r' ||
                          t[j] == '\f' || t[j] == '\0')) {
                j++;
            } else if (j < L && t[j] == '%') {
                while (j < L && t[j] != '\r' && t[j] != '\n')
                    j++;
            } else {
                break;
            }
        }
        if (j >= L)
            continue;
        int64_t e = skip_pdf_value({t.data(), (int64_t)L}, (int64_t)j);
        if (e < 0)
            continue;
        size_t cut = (i > 0 && (t[i - 1] == ' ' || t[i - 1] == '\t')) ? i - 1 : i;
        // Bytes that would join into one token keep a SPACE between them.
        bool join = cut > 0 && (size_t)e < L && ref_regular((unsigned char)t[cut - 1]) &&
                    ref_regular((unsigned char)t[(size_t)e]);
        t.replace(cut, (size_t)e - cut, join ? " " : "");
        return 1;
    }
    return 0;
}

} // namespace

TEST(StripDictEntry, MatchesPlainPositionByPositionSearch)
{
    std::mt19937 rng(2024);
    const std::string alphabet = "/AAx_ (<>)[]1R\t\n\\%\f";
    for (int round = 0; round < 50000; round++) {
        std::string t;
        for (size_t i = 0, n = rng() % 32; i < n; i++)
            t += alphabet[rng() % alphabet.size()];
        for (const char *key : {"A", "AA", "Ax"}) {
            std::string want = t, got;
            int r = ref_strip(want, key);
            ASSERT_EQ(strip(t, key, &got), r) << t << " - " << key;
            ASSERT_EQ(got, want) << t << " - " << key;
        }
    }
}

// Cutting every /key name: each with its value where strip_dict_entry
// would cut one, else the name alone; once done, find_name finds no /key.
TEST(StripDictEntries, CutsEveryNameTheSearchFinds)
{
    struct {
        std::string before;
        const char *key;
        int want;
        std::string after;
    } cases[] = {
        {"<< /AA 1 /B 2 /AA << /O 3 0 R >> >>", "AA", 1, "<< /B 2 >>"},
        {"<< /X [/OpenAction] >>", "OpenAction", 1, "<< /X [] >>"},         // no value: the name
        {"<< /A (x /A 1 >>", "A", 1, "<< (x >>"},                           // the string, raw
        {"<< /AA << /AA 1 >> /AAx 2 >>", "AA", 1, "<< /AAx 2 >>"},          // nested goes with it
        {"<< /AAx 2 >>", "AA", 0, "<< /AAx 2 >>"},                          // the name boundary
        {"<</AA 1/AA 2>>", "AA", 1, "<<>>"},
        {"<< /JS\f1 >>", "JS", 1, "<< >>"},                               // FF parts a key from its value
        {"<< /J/AA 1avaScript/AA 2x >>", "AA", 1, "<< /J avaScript x >>"}, // no new name made
    };
    for (auto &c : cases) {
        char *owned_text = owned(c.before);
        const key k(c.key, (int64_t)strlen(c.key));
        EXPECT_EQ(strip_dict_entries(owned_text, k), c.want) << c.before;
        EXPECT_EQ(std::string(owned_text), c.after) << c.before;
        EXPECT_LT(find_name({owned_text, (int64_t)strlen(owned_text)}, 0, k), 0) << c.before;
        mem_free(owned_text);
    }
}

// Cutting the entry whose name stands at a given offset, the one the scan
// reads first, even where a later entry is the one strip_dict_entry cuts.
TEST(CutEntryAt, CutsThatEntryOrItsName)
{
    struct {
        std::string before;
        int64_t at;
        const char *key;
        int want;
        std::string after;
    } cases[] = {
        {"<< /A 1 /A 2 >>", 8, "A", 1, "<< /A 1 >>"},
        {"<< /A (x /A 1 >>", 3, "A", 1, "<< (x /A 1 >>"}, // its value never ends
        {"<< /A 1 >>", 4, "A", 0, "<< /A 1 >>"},          // no name there
        {"<< /AB 1 >>", 3, "A", 0, "<< /AB 1 >>"},        // another name
        {"<< /Lau/A 1nch >>", 7, "A", 1, "<< /Lau nch >>"}, // no new name made
    };
    for (auto &c : cases) {
        char *t = owned(c.before);
        EXPECT_EQ(cut_entry_at(t, c.at, key(c.key, (int64_t)strlen(c.key))), c.want) << c.before;
        EXPECT_EQ(std::string(t), c.after) << c.before;
        mem_free(t);
    }
}

TEST(DictAppendBeforeClose, InsertsBeforeTheLastTwoBytes)
{
    struct {
        std::string text, add, want;
    } cases[] = {
        {"<<>>", "X", "<<X>>"},
        {"<< /A 1 >>", " /Length 5", "<< /A 1  /Length 5>>"},
        {"<< /A 1 >>", "", "<< /A 1 >>"},
        {">>", "X", "X>>"},
    };
    for (auto &c : cases) {
        char *t = dict_append_before_close(owned(c.text), c.add.c_str());
        EXPECT_EQ(std::string(t), c.want);
        mem_free(t);
    }
}

TEST(DictAppendBeforeClose, UnchangedWithoutClosingPairOrMemory)
{
    for (std::string text : {"", ">", "<< /A 1 > >", "<< /A 1 >> ", "<< /A 1 >"}) {
        char *t = owned(text);
        char *r = dict_append_before_close(t, "X");
        EXPECT_EQ(r, t) << text; // the same pointer, not freed
        EXPECT_EQ(std::string(r), text);
        mem_free(r);
    }
    char *t = owned("<< /A 1 >>");
    mem_fail_at(1);
    char *r = dict_append_before_close(t, " /B 2");
    EXPECT_TRUE(mem_fail_reached());
    mem_fail_at(0);
    EXPECT_EQ(r, t);
    EXPECT_EQ(std::string(r), "<< /A 1 >>");
    mem_free(r);
}
