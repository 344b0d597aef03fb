// A value that never ends is skipped once: the walks over a dictionary's
// entries (lex's dict_entries, the filter chain's reading of a stream
// dictionary) end where such a skip fails instead of trying again one byte
// further, which made a run of M "[" cost M^2/2. Counted, not timed: a
// failed skip is charged the bytes it read to the end of its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/base.h"
#include "base/work.h"
#include "filter/filter.h"
#include "fixture.h"
#include "load/load.h"
#include "quarlen.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"

using namespace quarlen;

namespace {

uint64_t stepped_parsing(const std::string &dict)
{
    work_reset();
    filter_chain chain;
    (void)filter_chain_parse(dict.data(), (int64_t)dict.size(), &chain);
    return g_work[work_bytes_stepped];
}

// Load, scan and full sanitize in this process; the bytes stepped.
uint64_t stepped_run(const std::string &bytes)
{
    fx::counted_run(bytes);
    return g_work[work_bytes_stepped];
}

std::string repeat(const std::string &piece, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += piece;
    return s;
}

} // namespace

TEST(CostWalks, AFilterDictionaryWithARunOfOpenersIsReadOnce)
{
    // Where a value belongs and where a key belongs, before the /Filter the
    // walk then never reaches (nothing after such a value is the
    // dictionary's), and after it.
    const char *openers[] = {"[", "(", "<<", "<"};
    const char *shapes[] = {"<< /Type /ObjStm /X %s /Filter /Fl >>", "<< /Type /ObjStm %s /Filter /Fl >>",
                            "<< /Filter /Fl /X %s", "<< /Filter [/Fl %s"};
    for (const char *o : openers)
        for (const char *shape : shapes) {
            uint64_t work[2];
            size_t size[2];
            for (int k = 0; k < 2; k++) {
                std::string run = repeat(o, (size_t)20000 << k);
                std::string dict = shape;
                dict.replace(dict.find("%s"), 2, run);
                size[k] = dict.size();
                work[k] = stepped_parsing(dict);
            }
            std::string what = std::string(shape) + " with " + o;
            EXPECT_LE(work[1], 4 * size[1]) << what;
            EXPECT_LE((double)work[1], 2.3 * (double)std::max<uint64_t>(work[0], 4096)) << what;
        }
}

TEST(CostWalks, RunsOfOpenersInEveryDictionaryLinear)
{
    if (!fx::have_tool("/usr/bin/python3"))
        GTEST_SKIP() << "/usr/bin/python3 is needed to generate the inputs";
    std::string small = fx::hostile_input("unclosed_runs", "256K"),
                large = fx::hostile_input("unclosed_runs", "512K");
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    uint64_t a = stepped_run(small), b = stepped_run(large);
    // The scan, the edits and the read-back of the output each read every
    // run once to the end of its text, and a run fills a twentieth of the
    // file: about 10 bytes per byte, where a retry per byte made it M^2/2.
    EXPECT_LE(b, 16 * large.size()) << a << " for " << small.size() << ", " << b << " bytes stepped for " << large.size();
    double grow = (double)large.size() / (double)small.size();
    EXPECT_LE((double)b, 2.3 * grow / 2 * (double)std::max<uint64_t>(a, 4096))
        << "grew from " << a << " to " << b;
}
