// The cost of pages and annotations, counted rather than timed: for each
// hostile shape that shares or nests the structures a page names (one
// /Annots array for every page, the same annotations on every page, one
// /AA dictionary for every page, pages or annotations nested in one
// another, a name tree whose nodes all name one /Kids array, links whose
// URIs all name one long string, outline items written each inside the
// one before), a scan and a
// full sanitize at two sizes must keep every work counter within a stated
// constant times the input's bytes, and the counts must grow with the
// input, not with its square. Counts are exact, so this never fails on a
// busy machine; bench/hostile.py gives the times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/work.h"
#include "fixture.h"
#include "quarlen.h"
#include "sanitize/sanitize.h"
#include "rules/rules.h"

using namespace quarlen;

namespace {

bool ci() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

const char *classes[] = {"shared_annots_array", "shared_annots_array_aa", "shared_annots",
                         "shared_aa",           "nested_pages",           "nested_annots",
                         "names_tree_shared_kids", "nested_inline_nodes", "shared_uri_string",
                         "inline_outline_items",
                         // lists shared by every page that lose an annotation
                         "shared_annots_twice", "shared_annots_twice_inline", "annots_holders_run_on"};

// At most this many units of each counter per input byte; texts copied is
// a number of texts, so its bound is a fraction. The scan and the full run
// each start from zero, the load included.
struct bound {
    work_kind kind;
    double per_byte;
};
const bound bounds[] = {
    {work_bytes_stepped, 4.0}, {work_texts_copied, 0.125}, {work_bytes_copied, 4.0},
    {work_bytes_decoded, 4.0},  {work_numbers_pushed, 0.5}, {work_bytes_written, 4.0},
};

// What doubling the input may do to a count.
const double max_ratio = 2.3;
// Counts this small at the smaller size are start-up costs: their ratio
// says nothing.
const uint64_t ratio_floor = 4096;

struct counts {
    uint64_t scan[work_kinds];
    uint64_t full[work_kinds];
    size_t input;
};

// size in KiB, as "1024K".
std::string generate(const std::string &name, const char *size)
{
    std::string dir = fx::temp_path("cost_pages_" + name + "_" + size);
    std::string gen = std::string(QUARLEN_TEST_DATA) + "/../../bench/gen_hostile.py";
    std::string cmd = "/usr/bin/python3 '" + gen + "' --out '" + dir + "' --size " + size + " " +
                      name + " >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        return "";
    // gen_hostile.py names the file by the size in bytes.
    std::string path = dir + "/" + name + "@" + std::to_string(std::atoi(size) * 1024) + ".pdf";
    return fx::file_exists(path) ? path : "";
}

counts measure(const std::string &path)
{
    counts c{};
    c.input = fx::read_file(path).size();
    work_reset();
    EXPECT_NE(quarlen_scan(path.c_str()), nullptr) << path << ": " << quarlen_last_error();
    for (int k = 0; k < work_kinds; k++)
        c.scan[k] = g_work[k];
    work_reset();
    std::string out = path + ".full.pdf";
    // A run whose output would lose pages (the nodes of nested_inline_nodes
    // are written as null, their bytes holding one another) fails closed
    // after the same work, which is what is measured.
    if (sanitize_run(path.c_str(), out.c_str(), MODE_FULL) != 1) {
        EXPECT_NE(strstr(quarlen_last_error(), "\xe2\x80\x94 nothing written"), nullptr)
            << path << ": " << quarlen_last_error();
    }
    for (int k = 0; k < work_kinds; k++)
        c.full[k] = g_work[k];
    return c;
}

void check(const std::string &name, const char *run, const uint64_t *small, size_t small_in,
           const uint64_t *big, size_t big_in)
{
    for (const bound &b : bounds) {
        const char *what = work_name(b.kind);
        EXPECT_LE((double)small[b.kind], b.per_byte * (double)small_in)
            << name << " " << run << ": " << what << " at the smaller size";
        EXPECT_LE((double)big[b.kind], b.per_byte * (double)big_in)
            << name << " " << run << ": " << what << " at the larger size";
        if (small[b.kind] >= ratio_floor) {
            EXPECT_LE((double)big[b.kind] / (double)small[b.kind], max_ratio)
                << name << " " << run << ": " << what << " " << small[b.kind] << " -> " << big[b.kind];
        }
    }
}

} // namespace

TEST(CostPages, EveryCounterLinearInTheInput)
{
    if (system("/usr/bin/python3 -c 'import zlib' >/dev/null 2>&1") != 0) {
        if (ci())
            FAIL() << "/usr/bin/python3 is required in CI";
        GTEST_SKIP() << "/usr/bin/python3 not found";
    }
    for (const char *name : classes) {
        // Some shapes hold a fixed part (2048 annotations, 2000 tree
        // nodes) that small sizes would be mostly made of.
        std::string small = generate(name, "1024K");
        std::string big = generate(name, "2048K");
        ASSERT_FALSE(small.empty() || big.empty()) << "gen_hostile.py failed for " << name;
        counts a = measure(small), b = measure(big);
        check(name, "scan", a.scan, a.input, b.scan, b.input);
        check(name, "full", a.full, a.input, b.full, b.input);
        // Per input byte at the larger size, for whoever tunes the bounds.
        std::string line = std::string(name) + " scan/full per byte:";
        for (int k = 0; k < work_kinds; k++)
            line += " " + std::string(work_name((work_kind)k)) + " " +
                    std::to_string((double)b.scan[k] / (double)b.input).substr(0, 5) + "/" +
                    std::to_string((double)b.full[k] / (double)b.input).substr(0, 5);
        printf("%s\n", line.c_str());
    }
}

// Nodes nested in one another's inline pages: the scan keeps the bounds of
// every class; full reads the tree again in its settle rounds, and there
// copies up to 8 bytes per input byte, still linearly.
TEST(CostPages, NestedInlinePagesLinear)
{
    if (system("/usr/bin/python3 -c 'import zlib' >/dev/null 2>&1") != 0) {
        if (ci())
            FAIL() << "/usr/bin/python3 is required in CI";
        GTEST_SKIP() << "/usr/bin/python3 not found";
    }
    const char *name = "nested_inline_pages";
    std::string small = generate(name, "1024K"), big = generate(name, "2048K");
    ASSERT_FALSE(small.empty() || big.empty()) << "gen_hostile.py failed for " << name;
    counts a = measure(small), b = measure(big);
    check(name, "scan", a.scan, a.input, b.scan, b.input);
    for (int k = 0; k < work_kinds; k++) {
        EXPECT_LE((double)b.full[k], 8.0 * (double)b.input) << work_name((work_kind)k);
        double lo = std::max<double>((double)a.full[k], (double)ratio_floor);
        EXPECT_LE((double)b.full[k] / lo, max_ratio) << work_name((work_kind)k);
    }
}
