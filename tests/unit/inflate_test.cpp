// The zlib stream decoder: round trips through zlib's encoder at every level
// and strategy, and hand-made streams for each way decoding can end.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "inflate_reference.h"

using bytes = std::vector<uint8_t>;
using inflate_ref::bit_writer;
using inflate_ref::put_fixed_litlen;

namespace {

using inflate_ref::outcome;

outcome run(const bytes &in, int64_t cap) { return inflate_ref::decode_exact(in, cap); }

bytes to_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// ---------------------------------------------------------------------------
// zlib's encoder

struct deflate_setup {
    int level;
    int strategy;
    int window_bits = 15;
    int mem_level = 8;
    size_t flush_every = 0; // 0: one deflate call; else a flush after each piece
    int flush = Z_NO_FLUSH;
};

bytes zlib_compress(const bytes &data, const deflate_setup &c)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, c.level, Z_DEFLATED, c.window_bits, c.mem_level, c.strategy), Z_OK);
    bytes out(deflateBound(&z, data.size()) + 64 + (c.flush_every ? data.size() / c.flush_every * 16 : 0));
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    size_t piece = c.flush_every ? c.flush_every : data.size() + 1;
    size_t at = 0;
    do {
        size_t n = std::min(piece, data.size() - at);
        z.next_in = const_cast<uint8_t *>(data.data()) + at;
        z.avail_in = (uInt)n;
        at += n;
        bool last = at == data.size();
        int flush = last ? Z_FINISH : c.flush;
        int rc;
        do {
            rc = deflate(&z, flush);
        } while (rc == Z_OK && flush == Z_FINISH);
        EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
        if (last)
            break;
    } while (true);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

enum data_kind { RANDOM, TEXT, REPETITIVE, RUNS, SKEWED };

// Deterministic sample data of a given kind and size.
bytes sample(data_kind kind, size_t size, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    bytes v;
    v.reserve(size);
    static const char *words[] = {"the",    "object", "stream", "filter", "decode", "page",
                                  "of",     "and",    "catalog", "xref",  "length", "a",
                                  "active", "content", "font",  "/Type", "0",      "R"};
    switch (kind) {
    case RANDOM:
        while (v.size() < size)
            v.push_back((uint8_t)rng());
        break;
    case TEXT:
        while (v.size() < size) {
            const char *w = words[rng() % (sizeof words / sizeof *words)];
            v.insert(v.end(), w, w + strlen(w));
            v.push_back(rng() % 9 == 0 ? '\n' : ' ');
            if (rng() % 23 == 0)
                v.push_back((uint8_t)('0' + rng() % 10));
        }
        break;
    case REPETITIVE: {
        bytes pattern;
        for (int i = 0; i < 1 + (int)(rng() % 40); ++i)
            pattern.push_back((uint8_t)rng());
        while (v.size() < size) {
            v.insert(v.end(), pattern.begin(), pattern.end());
            if (rng() % 50 == 0)
                pattern[rng() % pattern.size()] = (uint8_t)rng();
        }
        break;
    }
    case RUNS:
        while (v.size() < size) {
            uint8_t b = (uint8_t)(rng() % 4);
            size_t n = 1 + rng() % 600;
            v.insert(v.end(), n, b);
        }
        break;
    case SKEWED:
        // Geometric symbol frequencies give long Huffman codes.
        while (v.size() < size) {
            uint8_t b = 0;
            while (b < 40 && (rng() & 1))
                ++b;
            v.push_back(b);
        }
        break;
    }
    v.resize(size);
    return v;
}

void expect_round_trip(const bytes &data, const deflate_setup &c, const std::string &what)
{
    bytes z = zlib_compress(data, c);
    outcome o = run(z, (int64_t)data.size());
    ASSERT_EQ(o.rc, 0) << what;
    ASSERT_EQ(o.len, (int64_t)data.size()) << what;
    ASSERT_TRUE(o.out == data) << what;
}

// ---------------------------------------------------------------------------
// Hand-made blocks

void fixed_header(bit_writer &w, bool final)
{
    w.put(final, 1);
    w.put(1, 2);
}

int length_symbol(int len, int *extra_value)
{
    if (len == 258) {
        *extra_value = 0;
        return 285;
    }
    int i = 28;
    while (inflate_ref::LBASE[i] > len)
        --i;
    *extra_value = len - inflate_ref::LBASE[i];
    return 257 + i;
}

int dist_symbol(int dist, int *extra_value)
{
    int i = 29;
    while (inflate_ref::DBASE[i] > dist)
        --i;
    *extra_value = dist - inflate_ref::DBASE[i];
    return i;
}

void fixed_match(bit_writer &w, int len, int dist)
{
    int xl, xd;
    int ls = length_symbol(len, &xl);
    put_fixed_litlen(w, ls);
    w.put(xl, inflate_ref::LEXT[ls - 257]);
    int ds = dist_symbol(dist, &xd);
    w.put_code(ds, 5);
    w.put(xd, inflate_ref::DEXT[ds]);
}

void fixed_text(bit_writer &w, const std::string &s)
{
    for (unsigned char c : s)
        put_fixed_litlen(w, c);
}

// A stored block holding s.
void stored_block(bit_writer &w, bool final, const std::string &s)
{
    w.put(final, 1);
    w.put(0, 2);
    w.align();
    w.put(s.size(), 16);
    w.put(~s.size() & 0xffff, 16);
    for (unsigned char c : s)
        w.put_byte(c);
}

// The code-length code used by the hand-made dynamic headers: lengths 4 for
// symbols 0-12 and 5 for 13-18, a complete code.
const uint8_t CLEN_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

std::vector<uint8_t> clen_lengths()
{
    std::vector<uint8_t> l(19);
    for (int s = 0; s < 19; ++s)
        l[s] = s < 13 ? 4 : 5;
    return l;
}

// A code-length symbol with its extra bits, as a dynamic header sends it.
struct clen_item {
    int sym;
    int extra = 0;
};

// A dynamic block header with the given field values and code-length
// symbols, sent with the code-length code given (in symbol order).
void dynamic_header_raw(bit_writer &w, bool final, int hlit, int hdist, int hclen,
                        const std::vector<uint8_t> &clen, const std::vector<clen_item> &items)
{
    w.put(final, 1);
    w.put(2, 2);
    w.put(hlit, 5);
    w.put(hdist, 5);
    w.put(hclen, 4);
    for (int i = 0; i < hclen + 4; ++i)
        w.put(clen[CLEN_ORDER[i]], 3);
    std::vector<uint32_t> codes = inflate_ref::canonical_codes(clen);
    for (const clen_item &it : items) {
        w.put_code(codes[it.sym], clen[it.sym]);
        if (it.sym == 16)
            w.put(it.extra, 2);
        else if (it.sym == 17)
            w.put(it.extra, 3);
        else if (it.sym == 18)
            w.put(it.extra, 7);
    }
}

// The code of each symbol of a dynamic block's two codes.
struct dyn_codes {
    std::vector<uint8_t> litlen_len, dist_len;
    std::vector<uint32_t> litlen, dist;
};

// A dynamic block header sending the given lengths one by one.
dyn_codes dynamic_header(bit_writer &w, bool final, const std::vector<uint8_t> &litlen,
                         const std::vector<uint8_t> &dist)
{
    std::vector<clen_item> items;
    for (uint8_t l : litlen)
        items.push_back({l});
    for (uint8_t l : dist)
        items.push_back({l});
    dynamic_header_raw(w, final, (int)litlen.size() - 257, (int)dist.size() - 1, 15, clen_lengths(),
                       items);
    return {litlen, dist, inflate_ref::canonical_codes(litlen), inflate_ref::canonical_codes(dist)};
}

void put_sym(bit_writer &w, const dyn_codes &c, int sym)
{
    w.put_code(c.litlen[sym], c.litlen_len[sym]);
}

bytes zlib_of(const bit_writer &w) { return w.finish(); }

// Bits written so far, after the zlib header.
size_t bit_pos(const bit_writer &w) { return w.bytes.size() * 8 + w.n; }

// The zlib header and the first k bytes after it.
bytes first_bytes(const bytes &in, size_t k) { return bytes(in.begin(), in.begin() + 2 + k); }

void expect_result(const bytes &in, int64_t cap, int rc, const std::string &out)
{
    outcome o = run(in, cap);
    EXPECT_EQ(o.rc, rc);
    if (rc == 0) {
        EXPECT_EQ(o.len, (int64_t)out.size());
        EXPECT_EQ(std::string(o.out.begin(), o.out.end()), out);
    } else {
        EXPECT_EQ(o.len, 0);
    }
    // The reference decoder agrees on every hand-made case.
    inflate_ref::result r = inflate_ref::decompress(in.data(), (int64_t)in.size(), cap);
    EXPECT_EQ(r.rc, rc);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), rc == 0 ? out : "");
}

// At bit position p of the stream starts no code at all. That is only
// known after 15 bits: with 15 there it is a format error, cut so that
// fewer follow the input ran out; either keeps the output before it.
void expect_no_code_at(const bytes &in, size_t p, const std::string &before)
{
    expect_result(first_bytes(in, (p + 15 + 7) / 8), 100, 0, before);
    expect_result(first_bytes(in, (p + 14) / 8), 100, 0, before);
}

} // namespace

// ---------------------------------------------------------------------------
// Round trips

TEST(InflateZlib, EveryLevelAndStrategyRoundTrips)
{
    const int levels[] = {0, 1, 6, 9};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const size_t sizes[] = {0, 1, 17, 1000, 40000, 250000};
    const data_kind kinds[] = {RANDOM, TEXT, REPETITIVE, RUNS, SKEWED};
    uint64_t seed = 1;
    for (int level : levels)
        for (int strategy : strategies)
            for (size_t size : sizes)
                for (data_kind kind : kinds) {
                    bytes data = sample(kind, size, seed++);
                    expect_round_trip(data, {level, strategy},
                                      "level " + std::to_string(level) + " strategy " +
                                          std::to_string(strategy) + " size " + std::to_string(size) +
                                          " kind " + std::to_string(kind));
                }
}

TEST(InflateZlib, LargeInputsRoundTrip)
{
    const size_t size = 3 << 20;
    expect_round_trip(sample(TEXT, size, 101), {6, Z_DEFAULT_STRATEGY}, "text 6");
    expect_round_trip(sample(TEXT, size, 102), {9, Z_FILTERED}, "text 9 filtered");
    expect_round_trip(sample(RANDOM, size, 103), {0, Z_DEFAULT_STRATEGY}, "random stored");
    expect_round_trip(sample(RANDOM, size, 104), {6, Z_DEFAULT_STRATEGY}, "random 6");
    expect_round_trip(sample(RUNS, size, 105), {1, Z_RLE}, "runs rle");
    expect_round_trip(sample(REPETITIVE, size, 106), {9, Z_DEFAULT_STRATEGY}, "repetitive 9");
}

// Many small blocks (each flush ends one, a sync flush adds an empty stored
// block), small windows and small memory levels.
TEST(InflateZlib, FlushedStreamsAndSmallWindowsRoundTrip)
{
    uint64_t seed = 500;
    const int flushes[] = {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH};
    for (int flush : flushes)
        for (size_t every : {1u, 7u, 300u, 5000u})
            for (data_kind kind : {TEXT, SKEWED, REPETITIVE}) {
                deflate_setup c{6, Z_DEFAULT_STRATEGY};
                c.flush = flush;
                c.flush_every = every;
                expect_round_trip(sample(kind, 20000, seed++), c,
                                  "flush " + std::to_string(flush) + " every " + std::to_string(every));
            }
    for (int wbits = 9; wbits <= 15; ++wbits)
        for (int mem = 1; mem <= 9; mem += 4) {
            deflate_setup c{9, Z_DEFAULT_STRATEGY, wbits, mem};
            expect_round_trip(sample(TEXT, 100000, seed++), c, "window " + std::to_string(wbits));
        }
}

// ---------------------------------------------------------------------------
// Header

TEST(InflateHeader, EmptyFinalFixedBlockDecodesToNothing)
{
    expect_result({0x78, 0x9c, 0x03, 0x00}, 0, 0, "");
    expect_result({0x78, 0x9c, 0x03, 0x00}, 100, 0, "");
}

TEST(InflateHeader, OnlyMethodAndDictionaryFlagAreChecked)
{
    bit_writer w;
    stored_block(w, true, "hi");
    bytes body = w.finish(false);
    struct {
        uint8_t b0, b1;
        int rc;
    } cases[] = {
        {0x78, 0x9c, 0},  // usual
        {0x78, 0x00, 0},  // check value not a multiple of 31
        {0xf8, 0x9c, 0},  // window value 15
        {0x08, 0xff & ~0x20, 0},
        {0x78, 0xbb, -1}, // preset dictionary
        {0x78, 0x20, -1},
        {0x77, 0x9c, -1}, // method 7
        {0x79, 0x9c, -1},
        {0x7f, 0x9c, -1},
    };
    for (const auto &c : cases) {
        bytes in = {c.b0, c.b1};
        in.insert(in.end(), body.begin(), body.end());
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b0) << " " << int(c.b1));
        expect_result(in, 10, c.rc, "hi");
    }
}

TEST(InflateHeader, ShortInputFails)
{
    expect_result({}, 10, -1, "");
    expect_result({0x78}, 10, -1, "");
    // Header alone: the input ends before the first block header, which
    // decodes as far as it goes: to nothing.
    expect_result({0x78, 0x9c}, 10, 0, "");
}

TEST(InflateHeader, DictionaryFlagFailsWhateverFollows)
{
    expect_result({0x78, 0x20}, 10, -1, "");
    expect_result({0x78, 0xbb, 0x03, 0x00}, 10, -1, "");
}

TEST(InflateHeader, NegativeCapacityFails)
{
    bytes in = {0x78, 0x9c, 0x03, 0x00};
    int64_t len = 5;
    uint8_t buf[1];
    EXPECT_EQ(quarlen::inflate_decompress(in.data(), 4, buf, -1, &len), -1);
    EXPECT_EQ(len, 0);
}

// A gigabyte of address space without the memory behind it: the pages are
// only backed where the decoder writes.
TEST(InflateHeader, CapacityOfExactlyOneGigabyteIsAccepted)
{
    const size_t gib = (size_t)1 << 30;
    void *p = mmap(nullptr, gib, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    bytes z = zlib_compress(to_bytes("hello hello hello"), {6, Z_DEFAULT_STRATEGY});
    int64_t len = 99;
    EXPECT_EQ(quarlen::inflate_decompress(z.data(), (int64_t)z.size(), (uint8_t *)p, (int64_t)gib, &len), 0);
    EXPECT_EQ(len, 17);
    EXPECT_EQ(memcmp(p, "hello hello hello", 17), 0);
    munmap(p, gib);
}

// Refused before the buffer is touched: the buffer here cannot be touched
// without a fault.
TEST(InflateHeader, CapacityAboveOneGigabyteFailsAtOnce)
{
    const size_t size = ((size_t)1 << 30) + 4096;
    void *p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    bytes z = zlib_compress(to_bytes("hello"), {6, Z_DEFAULT_STRATEGY});
    int64_t len = 99;
    EXPECT_EQ(quarlen::inflate_decompress(z.data(), (int64_t)z.size(), (uint8_t *)p,
                                          ((int64_t)1 << 30) + 1, &len),
              -1);
    EXPECT_EQ(len, 0);
    munmap(p, size);
}

TEST(InflateHeader, CheckValueAfterLastBlockIsNeverRead)
{
    bytes data = sample(TEXT, 5000, 7);
    bytes z = zlib_compress(data, {6, Z_DEFAULT_STRATEGY});
    bytes no_check(z.begin(), z.end() - 4);
    outcome o = run(no_check, 5000);
    EXPECT_EQ(o.rc, 0);
    EXPECT_TRUE(o.out == data);
    bytes bad_check = z;
    bad_check.back() ^= 0xff;
    o = run(bad_check, 5000);
    EXPECT_EQ(o.rc, 0);
    EXPECT_TRUE(o.out == data);
}

// ---------------------------------------------------------------------------
// Output capacity

TEST(InflateCapacity, ExactCapacitySucceedsOneLessFails)
{
    struct {
        const char *what;
        bytes in;
        std::string out;
    } cases[3];
    {
        bit_writer w; // ends with a literal
        fixed_header(w, true);
        fixed_text(w, "abcdef");
        put_fixed_litlen(w, 256);
        cases[0] = {"literal", zlib_of(w), "abcdef"};
    }
    {
        bit_writer w; // ends with a match
        fixed_header(w, true);
        fixed_text(w, "ab");
        fixed_match(w, 40, 2);
        put_fixed_litlen(w, 256);
        cases[1] = {"match", zlib_of(w), "ab" + std::string(40, ' ')};
        for (int i = 0; i < 40; ++i)
            cases[1].out[2 + i] = "ab"[i % 2];
    }
    {
        bit_writer w; // ends with a stored block
        stored_block(w, false, "xyz");
        stored_block(w, true, "0123456789");
        cases[2] = {"stored", zlib_of(w), "xyz0123456789"};
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int64_t n = (int64_t)c.out.size();
        expect_result(c.in, n, 0, c.out);
        expect_result(c.in, n + 1000, 0, c.out);
        expect_result(c.in, n - 1, -1, "");
        expect_result(c.in, 0, -1, "");
    }
}

TEST(InflateCapacity, ZlibStreamAtExactAndShortCapacity)
{
    for (data_kind kind : {TEXT, RUNS, RANDOM}) {
        bytes data = sample(kind, 70000, 40 + kind);
        bytes z = zlib_compress(data, {6, Z_DEFAULT_STRATEGY});
        outcome o = run(z, (int64_t)data.size());
        EXPECT_EQ(o.rc, 0);
        EXPECT_TRUE(o.out == data);
        for (int64_t less : {1, 2, 100, 258, 300, 69999}) {
            o = run(z, (int64_t)data.size() - less);
            EXPECT_EQ(o.rc, -1);
            EXPECT_EQ(o.len, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Input exhaustion

// What zlib itself gives for a stream cut short: everything it decoded
// before the input ran out (readers built on it show those bytes).
std::string zlib_partial(const bytes &in)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return "<no zlib>";
    std::string out;
    std::vector<unsigned char> buf(1 << 16);
    z.next_in = const_cast<unsigned char *>(in.data());
    z.avail_in = (uInt)in.size();
    for (;;) {
        z.next_out = buf.data();
        z.avail_out = (uInt)buf.size();
        int rc = inflate(&z, Z_SYNC_FLUSH);
        out.append((const char *)buf.data(), buf.size() - z.avail_out);
        if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0))
            break;
    }
    inflateEnd(&z);
    return out;
}

// Data cut short decode as far as they go, byte for byte what zlib gives
// before the cut, whatever the cut and the kind of block it falls in.
TEST(InflateInput, TruncatedStreamGivesWhatZlibGivesBeforeTheCut)
{
    for (data_kind kind : {TEXT, RUNS, RANDOM})
        for (int level : {0, 1, 9}) {
            bytes data = sample(kind, 20000, 9);
            bytes z = zlib_compress(data, {level, Z_DEFAULT_STRATEGY});
            // Without its Adler-32 value the stream is complete.
            for (size_t cut = 3; cut + 4 < z.size(); cut += 1 + cut / 7) {
                bytes in(z.begin(), z.begin() + cut);
                outcome o = run(in, 20000);
                ASSERT_EQ(o.rc, 0) << cut;
                std::string got(o.out.begin(), o.out.end());
                std::string want = zlib_partial(in);
                ASSERT_EQ(got.size(), want.size()) << "kind " << kind << " level " << level << " cut " << cut;
                ASSERT_EQ(got, want) << cut;
                // A retry with more room ends at the same cut.
                EXPECT_EQ(run(in, 80000).len, o.len);
            }
        }
}

TEST(InflateInput, StreamEndingBeforeFinalBlockKeepsItsBlocks)
{
    bit_writer w;
    fixed_header(w, false);
    fixed_text(w, "abc");
    put_fixed_litlen(w, 256);
    expect_result(zlib_of(w), 100, 0, "abc");
    stored_block(w, false, "def");
    expect_result(zlib_of(w), 100, 0, "abcdef");
    // Still bounded by the room: a cut stream that does not fit fails.
    expect_result(zlib_of(w), 5, -1, "");
}

TEST(InflateInput, StoredBlockCutInHeaderOrData)
{
    bit_writer w;
    stored_block(w, true, "hello");
    bytes full = zlib_of(w);
    expect_result(full, 5, 0, "hello");
    // 2 header bytes, 1 byte of block header, 4 of LEN/NLEN, 5 of data: a
    // cut in the data gives the bytes before it.
    for (size_t cut = 3; cut < full.size(); ++cut)
        expect_result(bytes(full.begin(), full.begin() + cut), 5, 0,
                      cut <= 7 ? "" : std::string("hello").substr(0, cut - 7));
}

// A code that ends on the last bit of the last byte still decodes: 3 header
// bits, six 9-bit literals and the 7-bit end code make exactly 8 bytes.
TEST(InflateInput, CodeEndingOnLastByteDecodes)
{
    bit_writer w;
    fixed_header(w, true);
    fixed_text(w, "\xa0\xa1\xa2\xa3\xa4\xa5");
    put_fixed_litlen(w, 256);
    ASSERT_EQ(w.n, 0);
    bytes in = zlib_of(w);
    ASSERT_EQ(in.size(), 10u);
    expect_result(in, 6, 0, "\xa0\xa1\xa2\xa3\xa4\xa5");
    // Without its last byte the sixth literal is cut (its last bit was
    // there): the five before it stay.
    expect_result(bytes(in.begin(), in.end() - 1), 6, 0, "\xa0\xa1\xa2\xa3\xa4");
}

// ---------------------------------------------------------------------------
// Format errors end decoding with the bytes produced so far

TEST(InflateFormat, BlockTypeThreeAfterOutput)
{
    bit_writer w;
    fixed_header(w, false);
    fixed_text(w, "before");
    put_fixed_litlen(w, 256);
    w.put(1, 1);
    w.put(3, 2);
    expect_result(zlib_of(w), 100, 0, "before");
    expect_result({0x78, 0x9c, 0x07}, 100, 0, "");
}

TEST(InflateFormat, StoredLengthsThatDisagree)
{
    bit_writer w;
    stored_block(w, false, "ok");
    w.put(1, 1);
    w.put(0, 2);
    w.align();
    w.put(3, 16);
    w.put(3, 16);
    expect_result(zlib_of(w), 100, 0, "ok");
}

TEST(InflateFormat, DistanceBeforeFirstByte)
{
    bit_writer w;
    fixed_header(w, true);
    fixed_text(w, "xy");
    fixed_match(w, 3, 2); // "xyxyx"
    fixed_match(w, 3, 6); // 5 bytes so far
    put_fixed_litlen(w, 256);
    expect_result(zlib_of(w), 100, 0, "xyxyx");
    // Too far back is found before the lack of room.
    expect_result(zlib_of(w), 5, 0, "xyxyx");

    // The check comes after the distance's extra bits: cut inside them, the
    // input ran out first (and what came before stays).
    bit_writer c;
    fixed_header(c, true);
    fixed_text(c, "x");
    put_fixed_litlen(c, 257);
    c.put_code(29, 5); // distance 24577 + 13 extra bits
    c.align();
    bytes cut = zlib_of(c);
    ASSERT_LT((cut.size() - 2) * 8, 3 + 8 + 7 + 5 + 13u);
    expect_result(cut, 100, 0, "x");
    c.put(0, 16);
    expect_result(zlib_of(c), 100, 0, "x");
}

TEST(InflateFormat, LengthSymbolsWithoutLength)
{
    for (int sym : {286, 287}) {
        bit_writer w;
        fixed_header(w, true);
        fixed_text(w, "q");
        put_fixed_litlen(w, sym);
        // Decided as soon as the code is read, whatever follows.
        expect_result(zlib_of(w), 100, 0, "q");
    }
}

// The fixed distance code is incomplete: 11110 and 11111 begin no code, and
// decoding knows that only after 15 bits.
TEST(InflateFormat, FixedDistanceWithoutCode)
{
    for (int code : {30, 31}) {
        bit_writer w;
        fixed_header(w, true);
        fixed_text(w, "z");
        put_fixed_litlen(w, 257);
        size_t p = bit_pos(w);
        w.put_code(code, 5);
        w.put(0, 24);
        expect_no_code_at(zlib_of(w), p, "z");
    }
}

TEST(InflateDynamic, SingleCodeOfLengthOneIsAccepted)
{
    std::vector<uint8_t> lit(257, 0), dist(1, 0);
    lit[256] = 1;
    bit_writer w;
    stored_block(w, false, "pre");
    dyn_codes c = dynamic_header(w, true, lit, dist);
    put_sym(w, c, 256);
    expect_result(zlib_of(w), 100, 0, "pre");

    // The unused code 1 starts no code; with 15 bits there that is a format
    // error, with fewer the input ended first.
    bit_writer e;
    stored_block(e, false, "pre");
    dynamic_header(e, true, lit, dist);
    size_t p = bit_pos(e);
    e.put(0xffffff, 24);
    expect_no_code_at(zlib_of(e), p, "pre");
}

TEST(InflateDynamic, SingleDistanceCodeOfLengthOneIsAccepted)
{
    std::vector<uint8_t> lit(258, 0), dist(3, 0);
    lit['a'] = 1;
    lit[256] = 2;
    lit[257] = 2;
    dist[2] = 1; // distance 3, no extra bits
    bit_writer w;
    dyn_codes c = dynamic_header(w, true, lit, dist);
    for (int i = 0; i < 3; ++i)
        put_sym(w, c, 'a');
    put_sym(w, c, 257); // length 3
    w.put_code(0, 1);
    put_sym(w, c, 256);
    expect_result(zlib_of(w), 100, 0, "aaaaaa");
}

TEST(InflateDynamic, TwoCodesOfLengthTwoAreIncomplete)
{
    std::vector<uint8_t> lit(257, 0), dist(1, 0);
    lit['A'] = 2;
    lit[256] = 2;
    bit_writer w;
    stored_block(w, false, "pre");
    dyn_codes c = dynamic_header(w, true, lit, dist);
    put_sym(w, c, 'A');
    put_sym(w, c, 256);
    expect_result(zlib_of(w), 100, 0, "pre");
}

TEST(InflateDynamic, CodeShapesThatAreRefused)
{
    struct {
        const char *what;
        std::vector<uint8_t> lit, dist;
    } cases[] = {
        {"over-subscribed literal/length", {}, {0}},
        {"no code for end of block", {}, {0}},
        {"incomplete distance code", {}, {2, 2}},
        {"over-subscribed distance code", {}, {1, 1, 1}},
    };
    cases[0].lit.assign(257, 0);
    cases[0].lit['a'] = cases[0].lit['b'] = cases[0].lit[256] = 1;
    cases[1].lit.assign(257, 0);
    cases[1].lit['a'] = cases[1].lit['b'] = 1;
    cases[2].lit.assign(257, 0);
    cases[2].lit['a'] = cases[2].lit[256] = 1;
    cases[3].lit = cases[2].lit;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        bit_writer w;
        stored_block(w, false, "pre");
        dynamic_header(w, true, k.lit, k.dist);
        w.put(0, 16);
        expect_result(zlib_of(w), 100, 0, "pre");
    }
}

// All distance lengths zero is an empty code, accepted; a match then finds
// no distance code, which takes 15 bits to know.
TEST(InflateDynamic, EmptyDistanceCode)
{
    std::vector<uint8_t> lit(258, 0), dist(1, 0);
    lit['a'] = 1;
    lit[256] = 2;
    lit[257] = 2;
    bit_writer w;
    dyn_codes c = dynamic_header(w, true, lit, dist);
    put_sym(w, c, 'a');
    put_sym(w, c, 256);
    expect_result(zlib_of(w), 100, 0, "a");

    bit_writer m;
    c = dynamic_header(m, true, lit, dist);
    put_sym(m, c, 'a');
    put_sym(m, c, 257);
    size_t p = bit_pos(m);
    m.put(0, 24);
    expect_no_code_at(zlib_of(m), p, "a");
}

// The three counts are all read before they are checked: cut inside the
// third, the input ran out first.
TEST(InflateDynamic, HeaderFieldsOutOfRange)
{
    for (auto [hlit, hdist] : {std::pair{30, 0}, std::pair{31, 0}, std::pair{0, 30}, std::pair{0, 31}}) {
        bit_writer w;
        stored_block(w, false, "pre");
        w.put(1, 1);
        w.put(2, 2);
        w.put(hlit, 5);
        w.put(hdist, 5);
        ASSERT_EQ(w.n, 5);
        bytes cut = zlib_of(w); // 3 bits of padding: the third count incomplete
        w.put(15, 4);
        expect_result(zlib_of(w), 100, 0, "pre");
        expect_result(cut, 100, 0, "pre");
    }
}

TEST(InflateDynamic, CodeLengthCodeThatIsNotComplete)
{
    std::vector<uint8_t> incomplete(19, 0), over(19, 0), single(19, 0);
    incomplete[0] = incomplete[1] = 2;
    over[0] = over[1] = over[2] = 1;
    single[8] = 1;
    for (const auto &clen : {incomplete, over, single}) {
        bit_writer w;
        stored_block(w, false, "pre");
        dynamic_header_raw(w, true, 0, 0, 15, clen, {});
        expect_result(zlib_of(w), 100, 0, "pre");
    }
}

TEST(InflateDynamic, FirstSymbolRepeatsNothing)
{
    std::vector<uint8_t> clen = clen_lengths();
    bit_writer w;
    stored_block(w, false, "pre");
    dynamic_header_raw(w, true, 0, 0, 15, clen, {{16, 0}});
    expect_result(zlib_of(w), 100, 0, "pre");
    // Refused before its 2 extra bits are read: decided with only one bit
    // left in the input.
    bit_writer v;
    stored_block(v, false, "pre");
    dynamic_header_raw(v, true, 0, 0, 15, clen, {});
    v.put_code(inflate_ref::canonical_codes(clen)[16], clen[16]);
    ASSERT_EQ(v.n, 7);
    expect_result(v.finish(), 100, 0, "pre");
}

TEST(InflateDynamic, RepeatPastTheEnd)
{
    std::vector<uint8_t> clen = clen_lengths();
    // 257 + 1 lengths: some sent one by one, then a run one or more past.
    struct {
        int before, sym, extra;
    } cases[] = {
        {253, 17, 7}, {256, 17, 0}, {248, 18, 0}, {121, 18, 127}, {256, 16, 0}, {253, 16, 3},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.before << " then " << k.sym);
        bit_writer w;
        stored_block(w, false, "pre");
        std::vector<clen_item> items(k.before, clen_item{8});
        items.push_back({k.sym, k.extra});
        dynamic_header_raw(w, true, 0, 0, 15, clen, items);
        w.put(0, 16);
        expect_result(zlib_of(w), 100, 0, "pre");
    }
}

// A zero run that ends the lengths exactly is taken; one that runs a
// single length past is refused, though the code would be fine without the
// extra one. The literal/length code: 255 symbols of length 8 and two (255,
// 256) of length 9, sent with repeats; zeros for the rest.
TEST(InflateDynamic, ZeroRunAtTheEnd)
{
    struct {
        int hlit, hdist, sym, extra;
        bool fits;
    } cases[] = {
        {0, 2, 17, 0, true},   {0, 1, 17, 0, false}, {0, 10, 18, 0, true},
        {0, 9, 18, 0, false},  {29, 29, 18, 48, true}, {29, 29, 18, 49, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.hlit << " " << k.hdist << " " << k.sym << " " << k.extra);
        std::vector<clen_item> items = {{8}};
        for (int i = 0; i < 42; ++i)
            items.push_back({16, 3}); // 6 more each: 253
        items.push_back({8});
        items.push_back({8});
        items.push_back({9});
        items.push_back({9});
        items.push_back({k.sym, k.extra});
        bit_writer w;
        stored_block(w, false, "pre");
        dynamic_header_raw(w, true, k.hlit, k.hdist, 15, clen_lengths(), items);
        std::vector<uint8_t> lit(257, 8);
        lit[255] = lit[256] = 9;
        std::vector<uint32_t> codes = inflate_ref::canonical_codes(lit);
        w.put_code(codes['x'], 8);
        w.put_code(codes[255], 9);
        w.put_code(codes[256], 9);
        expect_result(zlib_of(w), 100, 0, k.fits ? "prex\xff" : "pre");
    }
}

// A complete dynamic block with codes of every length up to 15 bits.
TEST(InflateDynamic, LongCodesDecode)
{
    std::vector<uint8_t> lit(286, 0), dist(30, 0);
    // Lengths 1..14 for symbols 'a'..'n', then 15 for two more: complete.
    std::string alphabet = "abcdefghijklmn";
    for (int i = 0; i < 14; ++i)
        lit['a' + i] = (uint8_t)(i + 1);
    lit['o'] = 15;
    lit[256] = 15;
    dist[0] = 1;
    dist[29] = 1;
    bit_writer w;
    dyn_codes c = dynamic_header(w, true, lit, dist);
    std::string expect;
    for (char ch : std::string("abcdefghijklmnoonmlkjihgfedcba")) {
        put_sym(w, c, (uint8_t)ch);
        expect += ch;
    }
    put_sym(w, c, 256);
    expect_result(zlib_of(w), 100, 0, expect);
}
