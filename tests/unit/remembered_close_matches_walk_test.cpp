// The dictionary close remembered from discovery answers every later
// request for an object's dictionary text exactly as a fresh walk would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/base.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/load.h"
#include "load/load_testing.h"
#include "quarlen.h"

using namespace quarlen;
using fx::loaded;

namespace {

std::string text_or_null(char *t)
{
    std::string s = t ? std::string("T:") + t : "null";
    mem_free(t);
    return s;
}

} // namespace

TEST(DictClose, RememberedCloseMatchesAFreshWalk)
{
    const char *pieces[] = {"1 0 obj ", "2 0 obj <<", "<<", ">>", "(", ")", "\\", "<", ">",
                            " endobj ", "stream\n", "\nendstream", " /A ", "/Length 3 ",
                            std::string("\0", 1).c_str(), "x", "\n"};
    std::string nul(1, '\0');
    uint32_t seed = 7;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int compared = 0;
    for (int round = 0; round < 1500; round++) {
        std::string f;
        int n = 5 + (int)rnd(40);
        for (int i = 0; i < n; i++) {
            uint32_t k = rnd(sizeof pieces / sizeof *pieces);
            f += k == 14 ? nul : std::string(pieces[k]);
        }
        loaded l(f);
        if (l.rc != 0)
            continue;
        for (int32_t i = 0; i < l.d.objs.count; i++) {
            obj_entry e = l.d.objs.items[i];
            std::string remembered = text_or_null(get_obj_dict_text(&l.d, &e));
            e.dict_close = -1; // unknown: walk again
            std::string walked = text_or_null(get_obj_dict_text(&l.d, &e));
            ASSERT_EQ(remembered, walked) << f;
            compared++;
        }
    }
    EXPECT_GT(compared, 1000);
}

TEST(DictClose, UnclosedDictionariesStayLinear)
{
    // 200,000 dictionaries that never close, sharing one endobj: each
    // object's text request would otherwise walk to the end of the file.
    std::string f = "%PDF-1.4\n";
    for (int i = 1; i <= 200000; i++)
        f += std::to_string(i) + " 0 obj <<\n";
    f += "endobj\n";
    std::string in = fx::write_temp("unclosed.pdf", f);
    std::string out = fx::temp_path("unclosed-out.pdf");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_NE(quarlen_scan(in.c_str()), nullptr) << quarlen_last_error();
    // Each object's body runs to the one endobj: written once, by the
    // innermost object, and the others as null, the rewrite stays within
    // the input's size and a table entry and a null object per header.
    ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1) << quarlen_last_error();
    EXPECT_LT(fx::read_file(out).size(), 2 * f.size() + 20 * 200001);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(s, 10.0); // a second or two; hours without the remembered close
}

TEST(DictClose, CatalogFromTheNameListMatchesRangeSearches)
{
    const char *pieces[] = {"1 0 obj ", "2 0 obj <<", "3 0 obj << ", ">>", " endobj ", "/Catalog",
                            "/Catalogs", "/Catalog>>", "(", ")", "x", "stream\n", "\nendstream"};
    uint32_t seed = 3;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int compared = 0;
    for (int round = 0; round < 1500; round++) {
        std::string f;
        int n = 5 + (int)rnd(40);
        for (int i = 0; i < n; i++)
            f += pieces[rnd(sizeof pieces / sizeof *pieces)];
        loaded l(f); // no trailer: the root comes from the /Catalog search
        if (l.rc != 0)
            continue;
        int64_t listed = l.d.root;
        settle_catalog_info_with(&l.d, true);
        ASSERT_EQ(listed, l.d.root) << f;
        compared++;
    }
    EXPECT_GT(compared, 500);
}

TEST(DictClose, NestedDictionariesScanInLinearTime)
{
    // Every object's dictionary holds all the ones after it.
    const int n = 100000;
    std::string f = "%PDF-1.4\n";
    for (int i = 1; i <= n; i++)
        f += std::to_string(i) + " 0 obj << /K\n";
    for (int i = 0; i < n; i++)
        f += ">>";
    f += " endobj\n";
    std::string in = fx::write_temp("nested.pdf", f);
    auto t0 = std::chrono::steady_clock::now();
    const char *r = quarlen_scan(in.c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_NE(r, nullptr) << quarlen_last_error();
    EXPECT_STREQ(r, "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}");
    EXPECT_LT(s, 5.0); // well under a second; minutes when each text was copied
}
