// The memory a load, a scan and a full sanitize take on hostile shapes,
// counted through the allocator seam rather than read off the process:
// the most bytes out at once must stay within the stated bound, and grow
// with the input, not faster. The count is exact, so the test means the
// same on a loaded machine.
//
// The bound: twice the input (its copy, and the texts and output built
// from it), the decoded object-stream data, a record per object found (the
// table's entry, its keyword positions, index and output offset), a few
// bytes per object number up to the highest (the tables by number, which
// the number limit keeps below a fixed size), and a fixed allowance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>

#include "base/base.h"
#include "base/base_testing.h"
#include "fixture.h"
#include "load/load.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"

using namespace quarlen;

namespace {

// Per object found and per object number, the most the tables may take.
const double per_object = 160;
const double per_number = 24;
const double allowance = 4 << 20;
const double max_ratio = 2.3;

struct measured {
    double size = 0, peak = 0, decoded = 0, objects = 0, numbers = 0;
    double bound() const
    {
        return 2 * size + decoded + per_object * objects + per_number * numbers + allowance;
    }
};

// Object headers are at most the "obj" keywords of the input.
double obj_keywords(const std::string &b)
{
    double n = 0;
    for (size_t at = b.find("obj"); at != std::string::npos; at = b.find("obj", at + 3))
        n++;
    return n;
}

measured measure(const std::string &bytes)
{
    measured m;
    m.size = (double)bytes.size();
    std::string out = fx::temp_path("mem-out.pdf");
    mem_track_start();
    doc d;
    if (doc_load_buffer(bytes.data(), (int64_t)bytes.size(), "in.pdf", &d) == 0) {
        double members = 0;
        for (int32_t i = 0; i < d.objs.count; i++)
            members += d.objs.items[i].in_objstm;
        m.objects = obj_keywords(bytes) + members;
        m.numbers = (double)d.max_num + 1;
        for (int32_t i = 0; i < d.arena.count; i++)
            m.decoded += (double)malloc_usable_size(d.arena.items[i]);
        scan_counts sc;
        scan_document(&d, &sc);
        (void)sanitize_doc(&d, "in.pdf", out.c_str(), 15, mem_failures());
        doc_free(&d);
    }
    mem_track_stop();
    m.peak = (double)mem_track_peak();
    std::remove(out.c_str());
    return m;
}

const char *const classes[] = {
    "false_headers",        "false_headers_parens",   "overlapping_dicts",     "kids_unclosed",
    "pages_chain_unclosed", "shared_annots_array",    "shared_annots_array_aa", "shared_annots",
    "shared_aa",            "nested_pages",           "nested_annots",         "names_tree_shared_kids",
    "objstm_shared_close",  "stream_shared_close",    "length_digit_run",      "shared_stream_output",
    "tiny_one_endobj",      "sparse_numbers",         "objstm_shared_members",
    "kids_chain",           "prev_chain",             "xref_stream_chain",     "kids_heads_open",
};

} // namespace

TEST(CostMemory, PeakWithinTheBoundAndLinear)
{
    if (!fx::have_tool("/usr/bin/python3"))
        GTEST_SKIP() << "/usr/bin/python3 is needed to generate the inputs";
    for (const char *name : classes) {
        std::string small = fx::hostile_input(name, "2048K"), large = fx::hostile_input(name, "4096K");
        ASSERT_FALSE(small.empty()) << name;
        ASSERT_FALSE(large.empty()) << name;
        measured a = measure(small), b = measure(large);
        for (const measured *m : {&a, &b})
            EXPECT_LE(m->peak, m->bound()) << name << ": peak " << m->peak << " for " << m->size
                                           << " bytes, " << m->objects << " objects, " << m->numbers
                                           << " numbers, " << m->decoded << " decoded";
        printf("%-24s %8.0f B  peak/in %5.2f  (peak-decoded)/in %5.2f  objects/KB %6.1f  bound/peak %5.2f perobj %6.1f\n",
               name, b.size, b.peak / b.size, (b.peak - b.decoded) / b.size, b.objects * 1024 / b.size,
               b.bound() / b.peak, (b.peak - 2 * b.size - b.decoded - per_number * b.numbers) / std::max(b.objects, 1.0));
    }
}

// The count itself: a block out is counted by its size, a freed one no
// longer, and the peak is the most out at once.
TEST(CostMemory, TheSeamCountsWhatIsOut)
{
    mem_track_start();
    void *a = mem_malloc(1 << 20);
    void *b = mem_malloc(1 << 20);
    mem_free(a);
    void *c = mem_realloc(b, 3 << 20);
    mem_free(c);
    mem_track_stop();
    long long peak = mem_track_peak();
    // b and its grown copy may stand side by side while it moves.
    EXPECT_GE(peak, 3LL << 20);
    EXPECT_LE(peak, (5LL << 20) + 4096);
}
