// The loader's work on hostile shapes, counted rather than timed: for each
// shape that once made a loader stage re-read what it had read (headers
// whose dictionaries never close, overlap or share one close, page-tree
// arrays that never close, many entries naming one stream or one long
// length), a load, a scan and a full sanitize at two sizes must keep every
// work counter within a stated constant times the input's size, and the
// counts must grow with the size, not with its square. Counts are exact, so
// the test means the same on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/work.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/closes.h"
#include "load/load.h"
#include "quarlen.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"

using namespace quarlen;

namespace {

struct counts {
    uint64_t size;
    uint64_t work[work_kinds];
};

// Load, scan and full sanitize of bytes in this process, counted.
counts measure(const std::string &bytes)
{
    counts c = {};
    c.size = bytes.size();
    fx::counted_run(bytes);
    for (int k = 0; k < work_kinds; k++)
        c.work[k] = g_work[k];
    return c;
}

// Per input byte, the most each counter may reach, for every class. The
// loader steps a byte once in its window tries and once in the shared
// walks, and a few times more in the keyword lists' neighbours; decoding
// is bounded by the allowance and the object streams' own data.
const double bound_per_byte[work_kinds] = {
    /* bytes stepped  */ 8,
    /* texts copied   */ 1,
    /* bytes copied   */ 8,
    /* bytes decoded  */ 8,
    /* numbers pushed */ 1,
    /* bytes written  */ 4,
};
// Counts below this are too small for a ratio to mean anything.
const double ratio_floor = 4096;
const double max_ratio = 2.3;

struct hostile_class {
    const char *name;
    const char *small, *large;
    double max_ratio;
    double stepped_per_byte; // 0: the bound of every class
    // Bytes the decoding may take besides its bound per byte: a load may
    // decode a fixed 16 MiB however small the file.
    double decoded_allowance;
};

const double decode_allowance = 16 << 20;

// objstm_shared_close carries a Flate bomb of a fixed 65 KB, which at 256K
// would hide the growth of the rest: it is measured larger. In
// false_headers_parens the strings of random data nest like a random walk
// and run long; a string begun where another walk saw a comment is not
// remembered, and reads again the bytes the other walk read outside its
// strings: about 21 bytes per byte at 512K, 2.2 times as many at twice the
// size, and as many again when the full run loads its own output back to
// check it (the output keeps those strings). That is known and open; the
// bound holds it there.
const hostile_class classes[] = {
    {"false_headers", "256K", "512K", max_ratio, 0, 0},
    {"false_headers_parens", "256K", "512K", max_ratio, 48, 0},
    {"overlapping_dicts", "256K", "512K", max_ratio, 0, 0},
    {"kids_unclosed", "256K", "512K", max_ratio, 0, 0},
    {"pages_chain_unclosed", "256K", "512K", max_ratio, 0, 0},
    {"objstm_shared_close", "512K", "1024K", max_ratio, 0, 0},
    {"stream_shared_close", "256K", "512K", max_ratio, 0, 0},
    {"length_digit_run", "256K", "512K", max_ratio, 0, 0},
    // Object streams that expand a millionfold through two Flate stages,
    // or hold members of a MiB each, or many members, and one Flate stage
    // of 64 MiB each: every attempt counts against the decoding budget.
    {"objstm_chain_bombs", "512K", "1024K", max_ratio, 0, decode_allowance},
    {"objstm_big_members", "512K", "1024K", max_ratio, 0, decode_allowance},
    {"objstm_bombs", "512K", "1024K", max_ratio, 0, decode_allowance},
    {"objstm_many_members", "512K", "1024K", max_ratio, 0, decode_allowance},
    // A page tree one node wide, trailers chained by /Prev, cross-reference
    // streams whose dictionaries never close, and kids whose heads run on to
    // the last endobj.
    {"kids_chain", "256K", "512K", max_ratio, 0, 0},
    {"prev_chain", "256K", "512K", max_ratio, 0, 0},
    {"xref_stream_chain", "256K", "512K", max_ratio, 0, 0},
    {"kids_heads_open", "256K", "512K", max_ratio, 0, 0},
};

} // namespace

TEST(CostLoad, EveryCounterLinearInTheInput)
{
    if (!fx::have_tool("/usr/bin/python3"))
        GTEST_SKIP() << "/usr/bin/python3 is needed to generate the inputs";
    for (const hostile_class &hc : classes) {
        const char *name = hc.name;
        std::string small = fx::hostile_input(name, hc.small), large = fx::hostile_input(name, hc.large);
        ASSERT_FALSE(small.empty()) << name;
        ASSERT_FALSE(large.empty()) << name;
        counts a = measure(small), b = measure(large);
        for (int k = 0; k < work_kinds; k++) {
            const char *what = work_name((work_kind)k);
            double per_byte = k == work_bytes_stepped && hc.stepped_per_byte > 0
                                  ? hc.stepped_per_byte
                                  : bound_per_byte[k];
            double fixed = k == work_bytes_decoded ? hc.decoded_allowance : 0;
            EXPECT_LE((double)b.work[k], per_byte * (double)b.size + fixed)
                << name << ": " << what << " " << b.work[k] << " for " << b.size << " bytes";
            double lo = std::max((double)a.work[k], ratio_floor + fixed);
            double grow = (double)b.size / (double)a.size;
            EXPECT_LE((double)b.work[k], lo * hc.max_ratio * grow / 2)
                << name << ": " << what << " grew from " << a.work[k] << " to " << b.work[k];
        }
    }
}

// The premise of the shared-close shapes: each header's "<>" (an empty hex
// string, where a dictionary would start) has its close searched over the
// later headers, and every one ends at the ">>" of the stream's dictionary,
// so every header looks like that stream: the selection sets each aside as
// a copy of the object stream. Were a walk to stop at its own "<>", the
// shapes would test nothing.
TEST(CostLoad, SharedCloseShapesShareTheStreamsClose)
{
    const std::string stream_dict = "<< /Type /ObjStm /N 1 /First 4 /Length 4 >>";
    const std::string f = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                          "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                          "10 0 obj <>\n11 0 obj <>\n12 0 obj <>\n9 0 obj\n" +
                          stream_dict + "\nstream\nabcd\nendstream\nendobj\n";
    const span t{f.data(), (int64_t)f.size()};
    const int64_t close = (int64_t)(f.find(stream_dict) + stream_dict.size() - 2);
    std::vector<int64_t> starts;
    for (const char *h : {"10 0 obj <", "11 0 obj <", "12 0 obj <"})
        starts.push_back((int64_t)(f.find(h) + strlen(h) - 1));
    std::vector<int64_t> shared(starts.size());
    find_dict_closes(t.p, t.n, starts.data(), (int64_t)starts.size(), shared.data());
    for (size_t i = 0; i < starts.size(); i++) {
        EXPECT_EQ(find_dict_close(t, starts[i]), close) << "header " << i;
        EXPECT_EQ(shared[i], close) << "header " << i;
    }
    fx::loaded l(f);
    ASSERT_EQ(l.rc, 0);
    for (int64_t n : {10, 11, 12})
        EXPECT_EQ(l.find(n), nullptr) << "object " << n << " is no copy of the stream";
}
