// The keyword position lists made in one pass over rare byte pairs,
// against the plain keyword search run from every position.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/base_testing.h"
#include "fixture.h"
#include "lex/lex.h"
#include "lex/kwlist.h"
#include "lex/lex_testing.h"

using namespace quarlen;

namespace {

std::vector<int64_t> plain_positions(const std::string &s, const char *kw)
{
    std::vector<int64_t> v;
    for (int64_t h = find_kw({s.data(), (int64_t)s.size()}, 0, fx::key_of(kw)); h >= 0;
         h = find_kw({s.data(), (int64_t)s.size()}, h + 1, fx::key_of(kw)))
        v.push_back(h);
    return v;
}

std::vector<int64_t> listed(const kwlist &l)
{
    return std::vector<int64_t>(l.pos, l.pos + l.count);
}

std::vector<int64_t> plain_names(const std::string &s, const char *key)
{
    int64_t n = (int64_t)s.size();
    std::vector<int64_t> v;
    for (int64_t h = find_name({s.data(), n}, 0, fx::key_of(key)); h >= 0; h = find_name({s.data(), n}, h + 1, fx::key_of(key)))
        v.push_back(h);
    return v;
}

// The one-pass lists against one plain search per word, on a buffer of
// exactly the text's size.
void expect_census(const std::string &s)
{
    fx::exact t(s);
    file_keywords kw;
    file_keywords_build(&kw, {t.p, (int64_t)s.size()});
    ASSERT_NE(kw.obj.pos, nullptr);
    ASSERT_NE(kw.endobj.pos, nullptr);
    ASSERT_NE(kw.endstream.pos, nullptr);
    ASSERT_TRUE(kw.encrypt_ok);
    EXPECT_EQ(listed(kw.obj), plain_positions(s, "obj")) << s;
    EXPECT_EQ(listed(kw.endobj), plain_positions(s, "endobj")) << s;
    EXPECT_EQ(listed(kw.endstream), plain_positions(s, "endstream")) << s;
    EXPECT_EQ(std::vector<int64_t>(kw.encrypt.pos, kw.encrypt.pos + kw.encrypt.count),
              plain_names(s, "Encrypt"))
        << s;
    file_keywords_free(&kw);
}

void expect_same(const std::string &s)
{
    kwlist obj, endobj, endobj_only;
    kwlist_build_obj_endobj(&obj, &endobj, {s.data(), (int64_t)s.size()});
    kwlist_build_obj_endobj(nullptr, &endobj_only, {s.data(), (int64_t)s.size()});
    ASSERT_NE(obj.pos, nullptr);
    ASSERT_NE(endobj.pos, nullptr);
    EXPECT_EQ(listed(obj), plain_positions(s, "obj")) << s;
    EXPECT_EQ(listed(endobj), plain_positions(s, "endobj")) << s;
    EXPECT_EQ(listed(endobj_only), listed(endobj));
    // Lookups from every start agree with the plain search as well.
    for (int64_t st = -1; st <= (int64_t)s.size(); st++) {
        EXPECT_EQ(kwlist_find(&obj, {s.data(), (int64_t)s.size()}, st),
                  find_kw({s.data(), (int64_t)s.size()}, st, "obj"));
        EXPECT_EQ(kwlist_find(&endobj, {s.data(), (int64_t)s.size()}, st),
                  find_kw({s.data(), (int64_t)s.size()}, st, "endobj"));
    }
    kwlist_free(&obj);
    kwlist_free(&endobj);
    kwlist_free(&endobj_only);
}

} // namespace

TEST(KwlistMatchesPlain, EdgesOfTheRange)
{
    for (const char *s : {"obj", "endobj", "objx", "xobj", "1 0 obj", "endobjobj", "endendobj",
                          "0endobj", " endobj", "obj obj endobj", "j", "bj", "ob", "", "ndobj"})
        expect_same(s);
}

TEST(KwlistMatchesPlain, RandomTexts)
{
    static const char *parts[] = {"obj", "endobj", "end", "ob", "j", "d", "e", "n", "b", "o",
                                  " ", "1", "x", "_", "\n", "\xe9", "endo", "bj"};
    std::mt19937_64 rng(4242);
    for (int round = 0; round < 3000; round++) {
        std::string s;
        size_t n = rng() % 40;
        for (size_t i = 0; i < n; i++)
            s += parts[rng() % (sizeof parts / sizeof *parts)];
        expect_same(s);
    }
}

static void one_pass_matches_own_searches()
{
    for (const char *s : {"", "j", "bj", "obj", "endobj", "endstream", "/Encrypt", "/Encrypt+",
                          "/Encrypt/Encrypt", "/Encryptx", "xendstream", "endstreams", "1 0 obj<<",
                          "endstream endobj", "//Encrypt", "endendstream"})
        expect_census(s);
    const std::string parts[] = {"obj", "endobj", "endstream", "/Encrypt", "/E", "ds", "bj",
                                 "end", "stream", "o", "d", "s", "/", "E", " ", "1", "x", "_",
                                 "-", "\n", std::string(1, '\0'), "\xe9", "endstrea"};
    std::mt19937_64 rng(99);
    for (int round = 0; round < 3000; round++) {
        std::string s;
        size_t n = rng() % (round % 10 == 0 ? 600 : 40);
        for (size_t i = 0; i < n; i++)
            s += parts[rng() % (sizeof parts / sizeof *parts)];
        expect_census(s);
    }
}

// Without memory a list is left without positions, so that its users
// search the file instead; the lists that could be built are still right.
TEST(KwlistMatchesPlain, OnePassListsWithoutMemory)
{
    std::string s;
    for (int i = 0; i < 300; i++)
        s += "1 0 obj << /Encrypt 2 0 R >> stream\nx\nendstream endobj\n";
    for (long n = 1;; n++) {
        mem_fail_at(n);
        file_keywords kw;
        file_keywords_build(&kw, {s.data(), (int64_t)s.size()});
        bool reached = mem_fail_reached();
        mem_fail_at(0);
        if (kw.obj.pos) {
            EXPECT_EQ(listed(kw.obj), plain_positions(s, "obj"));
        }
        if (kw.endobj.pos) {
            EXPECT_EQ(listed(kw.endobj), plain_positions(s, "endobj"));
        }
        if (kw.endstream.pos) {
            EXPECT_EQ(listed(kw.endstream), plain_positions(s, "endstream"));
        }
        EXPECT_EQ(kw.encrypt_ok, kw.encrypt.pos != nullptr);
        if (kw.encrypt_ok) {
            EXPECT_EQ(kw.encrypt.count, 300);
        }
        // The failed allocation cost exactly the list it was made for.
        int lost = !kw.obj.pos + !kw.endobj.pos + !kw.endstream.pos + !kw.encrypt_ok;
        EXPECT_EQ(lost, reached ? 1 : 0) << n;
        file_keywords_free(&kw);
        if (!reached)
            break;
    }
}

// Fed in pieces of any sizes, as the file is read, the pass gives the
// lists it gives over the whole file at once.
static void one_pass_fed_in_pieces()
{
    const std::string parts[] = {"obj", "endobj", "endstream", "/Encrypt", "bj", "ds", "/E",
                                 "end", " ", "x", "\n", std::string(1, '\0')};
    std::mt19937_64 rng(123);
    for (int round = 0; round < 2000; round++) {
        std::string s;
        size_t n = rng() % 80;
        for (size_t i = 0; i < n; i++)
            s += parts[rng() % (sizeof parts / sizeof *parts)];
        fx::exact t(s);
        int64_t size = (int64_t)s.size();
        file_keywords whole, pieces;
        file_keywords_build(&whole, {t.p, size});
        // The bytes not yet "read" hold 0xff, which ends every word: a pass
        // that looked past what it was given would miss a word cut there.
        std::string arriving(s.size(), '\xff');
        keyword_census c;
        census_start(&c, &pieces, {arriving.data(), size});
        for (int64_t avail = 0; avail < size;) {
            int64_t from = avail;
            avail += 1 + (int64_t)(rng() % 12);
            if (avail > size)
                avail = size;
            memcpy(&arriving[(size_t)from], s.data() + from, (size_t)(avail - from));
            census_feed(&c, avail);
        }
        census_finish(&c);
        EXPECT_EQ(listed(pieces.obj), listed(whole.obj)) << s;
        EXPECT_EQ(listed(pieces.endobj), listed(whole.endobj)) << s;
        EXPECT_EQ(listed(pieces.endstream), listed(whole.endstream)) << s;
        EXPECT_EQ(std::vector<int64_t>(pieces.encrypt.pos, pieces.encrypt.pos + pieces.encrypt.count),
                  std::vector<int64_t>(whole.encrypt.pos, whole.encrypt.pos + whole.encrypt.count));
        file_keywords_free(&whole);
        file_keywords_free(&pieces);
    }
}

// Lookups from a hint give what a lookup of the whole list gives, whether
// the starts grow, jump ahead, stand still or go back, and also for a
// list that could not be built.
TEST(KwlistMatchesPlain, LookupsNearTheLastOneMatchWholeLookups)
{
    std::mt19937_64 rng(77);
    for (int round = 0; round < 300; round++) {
        std::string s;
        size_t n = rng() % 400;
        for (size_t i = 0; i < n; i++)
            s += rng() % 3 == 0 ? " endobj" : rng() % 2 ? "x" : " ";
        int64_t size = (int64_t)s.size();
        kwlist obj, endobj;
        kwlist_build_obj_endobj(&obj, &endobj, {s.data(), size});
        kwlist unbuilt = {"endobj", nullptr, 0};
        int64_t hint = 0, plain_hint = 0, start = -1;
        for (int q = 0; q < 200; q++) {
            int r = (int)(rng() % 10);
            start = r < 6 ? start + (int64_t)(rng() % 8)           // small steps forward
                    : r < 8 ? start + (int64_t)(rng() % 200)       // jumps
                    : r < 9 ? start - (int64_t)(rng() % 50)        // back
                            : (int64_t)(rng() % (size + 3)) - 1; // anywhere
            ASSERT_EQ(kwlist_find_near(&endobj, {s.data(), size}, start, &hint),
                      kwlist_find(&endobj, {s.data(), size}, start))
                << start;
            ASSERT_EQ(kwlist_find_near(&unbuilt, {s.data(), size}, start, &plain_hint),
                      find_kw({s.data(), size}, start, "endobj"));
        }
        kwlist_free(&obj);
        kwlist_free(&endobj);
    }
}

// Both walks of the pass, the wide one where the processor has it and the
// sixteen-offset one, give the lists of the plain searches.
TEST(KwlistMatchesPlain, OnePassListsMatchTheirOwnSearches)
{
    for (bool wide : {true, false}) {
        census_wide = wide;
        one_pass_matches_own_searches();
    }
    census_wide = true;
}

TEST(KwlistMatchesPlain, OnePassListsFedInPieces)
{
    for (bool wide : {true, false}) {
        census_wide = wide;
        one_pass_fed_in_pieces();
    }
    census_wide = true;
}
