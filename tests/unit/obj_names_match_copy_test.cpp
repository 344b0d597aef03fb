// Names found from an object's bytes, object by object or through the
// file-wide lists, match a search of its copied dictionary text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/base.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/load.h"
#include "quarlen.h"

using namespace quarlen;
using fx::loaded;

namespace {

// The order fixes the bit each name gets in a result mask: keys[k] is bit 1u << k, so "JS", at
// index 1, is the value 2 that the timing test below masks with.
const char *const keys[] = {"JavaScript", "JS", "Widget", "Filespec", "FileSpecification",
                            "EmbeddedFile", "AcroForm"};
const int key_count = 7;

// The plain way: copy the text, search each name.
int plain_names(const doc *d, const obj_entry *e, uint32_t *found)
{
    *found = 0;
    // A null copy means the object has no dictionary text. The 0 returned for it, with an empty
    // mask, has to equal what obj_names returns for the same object.
    char *t = get_obj_dict_text(d, e);
    if (!t)
        return 0;
    // The search ends at the first NUL of the copy, which matters because the random files below
    // contain NUL bytes.
    int64_t len = (int64_t)strlen(t);
    for (int k = 0; k < key_count; k++)
        if (find_name({t, len}, 0, fx::key_of(keys[k])) >= 0)
            *found |= 1u << k;
    mem_free(t);
    return 1;
}

} // namespace

TEST(ObjNames, MatchTheCopiedText)
{
    // Delimiters come unbalanced, and some names are near misses: /JSON must not count as /JS, nor
    // /EmbeddedFiles as /EmbeddedFile.
    const char *pieces[] = {"1 0 obj ", "2 0 obj <<", "<<", ">>", "(", ")", "\\", " endobj ",
                            "stream\n", "\nendstream", "/JS", "/JavaScript", "/JSON", "/Widget",
                            "/Filespec", "/FileSpecification", "/EmbeddedFiles", "/EmbeddedFile",
                            "/AcroForm", "/Length 3 ", "x", " ", "#"};
    // Built with an explicit length, since a NUL among the C strings of pieces would end its
    // string and add nothing.
    std::string nul(1, '\0');
    // A fixed seed makes each run build the same files, so a failure can be repeated.
    uint32_t seed = 11;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the remainder is taken.
        return (seed >> 8) % n;
    };
    int answered = 0;
    for (int round = 0; round < 4000; round++) {
        std::string f;
        int n = 5 + (int)rnd(50);
        for (int i = 0; i < n; i++) {
            // The range is one larger than the table: with 23 pieces k runs from 0 to 23, and 23
            // selects the NUL.
            uint32_t k = rnd(sizeof pieces / sizeof *pieces + 1);
            f += k == sizeof pieces / sizeof *pieces ? nul : std::string(pieces[k]);
        }
        loaded l(f);
        if (l.rc != 0)
            continue;
        for (int indexed = 0; indexed < 2; indexed++) {
            name_finder nf;
            name_finder_init(&nf, &l.d, keys, key_count);
            // Set after the init and before the first obj_names call, so that no object is
            // answered the other way first.
            if (indexed)
                nf.budget = 0; // the lists from the first object on
            for (int32_t i = 0; i < l.d.objs.count; i++) {
                const obj_entry *e = &l.d.objs.items[i];
                uint32_t want, got;
                int pr = plain_names(&l.d, e, &want);
                int r = obj_names(&nf, &l.d, e, &got);
                if (r < 0)
                    continue; // close unknown: the caller copies
                ASSERT_EQ(r, pr) << f;
                ASSERT_EQ(got, want) << f;
                answered++;
            }
            name_finder_free(&nf);
        }
    }
    // Files that fail to load and negative answers are skipped, so without this count the test
    // could pass having compared nothing.
    EXPECT_GT(answered, 2000);
}

TEST(ObjNames, NestedDictionariesStayLinear)
{
    // Each object's dictionary holds all the ones after it.
    const int n = 200000;
    std::string f = "%PDF-1.4\n";
    for (int i = 1; i <= n; i++)
        f += std::to_string(i) + " 0 obj << /K /JS\n";
    // All the closes come after the last header, so object 1 ends at the last ">>" and object n at
    // the first. Walking each dictionary separately would pass about n * n / 2 headers, 2 * 10^10
    // here.
    for (int i = 0; i < n; i++)
        f += ">>";
    f += " endobj\n";
    loaded l(f);
    ASSERT_EQ(l.rc, 0);
    // Started after the load, so the limit covers only the finder's setup, its lookups and its
    // release.
    auto t0 = std::chrono::steady_clock::now();
    name_finder nf;
    name_finder_init(&nf, &l.d, keys, key_count);
    int js = 0;
    for (int32_t i = 0; i < l.d.objs.count; i++) {
        uint32_t got;
        // Bit 1 is "JS", which each object holds directly, so js must reach n.
        if (obj_names(&nf, &l.d, &l.d.objs.items[i], &got) == 1 && (got & 2))
            js++;
    }
    name_finder_free(&nf);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(js, n);
    EXPECT_LT(s, 2.0);
}

TEST(ObjNames, EscapedAndPlainSlashesMatchThroughTheLists)
{
    // The file-wide lists visit only the slashes that begin like a key or
    // with an escape; every other slash, and every escaped spelling of a
    // key, must still answer as the copied text does.
    const char *bodies[] = {
        "/#4AS 1",          "/J#53 1",         "/#4A#53 1",        "/#57idget",
        "/Java#53cript 1",  "/#41croForm 1",   "/#4a#73 1",        "/#23JS 1",
        "/##4AS 1",         "/JS#",            "/J#5",             "/#",
        "/ /JS",            "//JS",            "/X#4AS 1",         "/EmbeddedFil#65 1",
        "/F#69lespec",      "(/JS) /K",        "/JSON /JS#4F",     "/A/Widget/JS",
    };
    // For example, "/#4AS" decodes to /JS and must be found, while "/#23JS" decodes to a name
    // starting with "#" and must not.
    for (const char *b : bodies) {
        std::string f = "%PDF-1.4\n1 0 obj << /Type /X " + std::string(b) + " >> endobj\n"
                        "2 0 obj << /K 1 >> endobj\n";
        loaded l(f);
        ASSERT_EQ(l.rc, 0) << b;
        for (int indexed = 0; indexed < 2; indexed++) {
            name_finder nf;
            name_finder_init(&nf, &l.d, keys, key_count);
            if (indexed)
                nf.budget = 0;
            for (int32_t i = 0; i < l.d.objs.count; i++) {
                const obj_entry *e = &l.d.objs.items[i];
                uint32_t want, got;
                int pr = plain_names(&l.d, e, &want);
                int r = obj_names(&nf, &l.d, e, &got);
                // No answer is skipped here: plain_names gives 0 or 1, so a negative r fails.
                ASSERT_EQ(r, pr) << b;
                ASSERT_EQ(got, want) << b << " indexed " << indexed;
            }
            // Confirms that each pass took its own path: the default budget lasts for this small
            // file, and a zero budget brings in the lists.
            EXPECT_EQ(nf.indexed, indexed == 1) << b;
            name_finder_free(&nf);
        }
    }
}
