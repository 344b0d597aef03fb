// The table-driven decoder against the bit-at-a-time reference decoder: on
// generated streams (every block type, codes of every shape and length up to
// 15 bits), zlib's streams, their truncations and bit flips, and random
// bytes, at capacities around the decoded size, both must give the same
// result and the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "inflate_reference.h"

using bytes = std::vector<uint8_t>;
using inflate_ref::bit_writer;

namespace {

// ---------------------------------------------------------------------------
// Comparing

// Counts cases so that a run that compared nothing cannot pass.
int64_t g_compared = 0;

bool same_outcome(const bytes &in, int64_t cap, const std::string &what)
{
    ++g_compared;
    inflate_ref::result ref = inflate_ref::decompress(in.data(), (int64_t)in.size(), cap);
    inflate_ref::outcome got = inflate_ref::decode_exact(in, cap);
    if (got.rc == ref.rc && got.len == (int64_t)ref.out.size() && got.out == ref.out)
        return true;
    ADD_FAILURE() << what << ": capacity " << cap << ", input " << in.size() << " bytes: decoder "
                  << got.rc << "/" << got.len << ", reference " << ref.rc << "/" << ref.out.size();
    return false;
}

// Room for what any stream here decodes to.
constexpr int64_t AMPLE = 1 << 20;

// A capacity with room to spare for the stream (and its cuts): what it
// decodes to and some more, or AMPLE when it does not decode. Buffers far
// larger than needed only slow the sanitizer build down.
int64_t room_for(const bytes &in)
{
    inflate_ref::result full = inflate_ref::decompress(in.data(), (int64_t)in.size(), AMPLE);
    return full.rc == 0 ? (int64_t)full.out.size() + 4096 : AMPLE;
}

// The capacities worth trying for a stream: the decoded size, one less, a
// few random ones below, and the room given.
std::vector<int64_t> capacities(const bytes &in, std::mt19937_64 &rng, int64_t room)
{
    inflate_ref::result full = inflate_ref::decompress(in.data(), (int64_t)in.size(), room);
    int64_t n = (int64_t)full.out.size();
    std::vector<int64_t> caps = {room, n, n + 1, n + 300};
    if (n > 0) {
        caps.push_back(n - 1);
        caps.push_back((int64_t)(rng() % n));
    }
    if (n > 270)
        caps.push_back(n - 258 - (int64_t)(rng() % 10));
    caps.push_back(0);
    return caps;
}

bool same_at_capacities(const bytes &in, std::mt19937_64 &rng, const std::string &what,
                        int64_t room = AMPLE)
{
    for (int64_t cap : capacities(in, rng, room))
        if (!same_outcome(in, cap, what))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Generating streams

constexpr uint8_t CLEN_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct generator {
    std::mt19937_64 rng;
    bool clean; // no deliberate faults: the stream decodes to its end
    bit_writer w;
    int64_t produced = 0;
    bool stopped = false; // a fault was sent that ends decoding

    uint64_t below(uint64_t n) { return rng() % n; }
    bool chance(int percent) { return (int)below(100) < percent; }
    // A deliberate fault, now and then.
    bool fault(int percent) { return !clean && chance(percent); }
    // Ends the stream a few random bits after a fault, so that cutting the
    // last bytes cuts around it.
    void stop()
    {
        stopped = true;
        w.put((uint32_t)rng(), (int)below(25));
    }
};

// Code lengths of a random complete code with k codes (k >= 2), no longer
// than max_len: a leaf split until there are k, often the deepest one, so
// that long codes are common.
std::vector<uint8_t> complete_lengths(generator &g, int k, int max_len)
{
    std::vector<uint8_t> d = {0};
    while ((int)d.size() < k) {
        std::vector<size_t> open;
        for (size_t i = 0; i < d.size(); ++i)
            if (d[i] < max_len)
                open.push_back(i);
        size_t pick = open[g.below(open.size())];
        if (g.chance(50))
            pick = *std::max_element(open.begin(), open.end(), [&](size_t a, size_t b) { return d[a] < d[b]; });
        uint8_t depth = d[pick] + 1;
        d[pick] = depth;
        d.push_back(depth);
    }
    std::shuffle(d.begin(), d.end(), g.rng);
    return d;
}

enum code_shape { COMPLETE, SINGLE, INCOMPLETE, OVERSUBSCRIBED, EMPTY };

code_shape random_shape(generator &g)
{
    if (g.clean)
        return g.chance(5) ? SINGLE : COMPLETE;
    int r = (int)g.below(100);
    return r < 84 ? COMPLETE : r < 88 ? SINGLE : r < 92 ? INCOMPLETE : r < 96 ? OVERSUBSCRIBED : EMPTY;
}

// Lengths for n symbols of the given shape; `must` (if >= 0) gets a code
// whenever the shape has any.
std::vector<uint8_t> shaped_lengths(generator &g, int n, code_shape shape, int must, int max_len)
{
    std::vector<uint8_t> len(n, 0);
    if (shape == EMPTY)
        return len;
    std::vector<int> syms(n);
    for (int i = 0; i < n; ++i)
        syms[i] = i;
    std::shuffle(syms.begin(), syms.end(), g.rng);
    if (must >= 0) {
        std::iter_swap(syms.begin(), std::find(syms.begin(), syms.end(), must));
    }
    if (shape == SINGLE || n < 2) {
        len[syms[0]] = 1;
        return len;
    }
    int k = 2 + (int)g.below(n - 1);
    if (g.chance(50))
        k = std::min(k, 2 + (int)g.below(40));
    std::vector<uint8_t> d = complete_lengths(g, k, max_len);
    for (int i = 0; i < k; ++i)
        len[syms[i]] = d[i];
    if (shape == INCOMPLETE && k > 2)
        len[syms[k - 1]] = 0; // not `must`: syms[0]
    if (shape == OVERSUBSCRIBED)
        for (int i = 0; i < k; ++i)
            if (len[syms[i]] > 1) {
                --len[syms[i]];
                break;
            }
    return len;
}

// Code-length symbols that send the lengths, with runs where they fit.
struct clen_item {
    int sym;
    int extra;
};

std::vector<clen_item> run_length_items(generator &g, const std::vector<uint8_t> &len)
{
    std::vector<clen_item> items;
    size_t i = 0;
    if (g.fault(2)) {
        g.stopped = true;
        return {{16, (int)g.below(4)}}; // refused: nothing to repeat
    }
    while (i < len.size()) {
        size_t run = 1;
        while (i + run < len.size() && len[i + run] == len[i])
            ++run;
        if (len[i] == 0 && run >= 11 && g.chance(80)) {
            size_t n = std::min<size_t>(run, 11 + g.below(128));
            items.push_back({18, (int)(n - 11)});
            i += n;
        } else if (len[i] == 0 && run >= 3 && g.chance(80)) {
            size_t n = std::min<size_t>(run, 3 + g.below(8));
            items.push_back({17, (int)(n - 3)});
            i += n;
        } else if (i > 0 && len[i - 1] == len[i] && run >= 3 && g.chance(80)) {
            size_t n = std::min<size_t>(run, 3 + g.below(4));
            items.push_back({16, (int)(n - 3)});
            i += n;
        } else {
            items.push_back({len[i], 0});
            i += 1;
        }
    }
    if (g.fault(2)) {
        items.push_back({18, (int)g.below(128)}); // runs past the end
        g.stopped = true;
    }
    return items;
}

void put_code(bit_writer &w, const std::vector<uint32_t> &codes, const std::vector<uint8_t> &len, int sym)
{
    w.put_code(codes[sym], len[sym]);
}

// A dynamic block header for the given lengths.
void dynamic_header(generator &g, bool final, const std::vector<uint8_t> &lit, const std::vector<uint8_t> &dist)
{
    std::vector<uint8_t> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    std::vector<clen_item> items = run_length_items(g, all);

    // A code for the code-length symbols used (at least two of them).
    std::vector<int> used;
    for (const clen_item &it : items)
        if (std::find(used.begin(), used.end(), it.sym) == used.end())
            used.push_back(it.sym);
    while (used.size() < 2) {
        int extra = (int)g.below(19);
        if (std::find(used.begin(), used.end(), extra) == used.end())
            used.push_back(extra);
    }
    std::vector<uint8_t> clen(19, 0);
    std::vector<uint8_t> d = complete_lengths(g, (int)used.size(), 7);
    for (size_t i = 0; i < used.size(); ++i)
        clen[used[i]] = d[i];
    if (g.fault(3)) {
        clen[used[0]] = (uint8_t)g.below(8); // most often breaks the code
        g.stopped = true;
    }
    int count = 4;
    for (int i = 0; i < 19; ++i)
        if (clen[CLEN_ORDER[i]] != 0)
            count = std::max(count, i + 1);

    bit_writer &w = g.w;
    w.put(final, 1);
    w.put(2, 2);
    w.put((uint32_t)lit.size() - 257, 5);
    w.put((uint32_t)dist.size() - 1, 5);
    w.put(count - 4, 4);
    for (int i = 0; i < count; ++i)
        w.put(clen[CLEN_ORDER[i]], 3);
    std::vector<uint32_t> codes = inflate_ref::canonical_codes(clen);
    for (const clen_item &it : items) {
        put_code(w, codes, clen, it.sym);
        if (it.sym >= 16)
            w.put(it.extra, it.sym == 16 ? 2 : it.sym == 17 ? 3 : 7);
    }
}

const int LBASE_LAST = 28;

// Literals and matches with the given codes; most distances reach back
// no further than what has been produced.
void block_data(generator &g, const std::vector<uint8_t> &lit, const std::vector<uint8_t> &dist,
                const std::vector<uint32_t> &lcode, const std::vector<uint32_t> &dcode)
{
    std::vector<int> literals, lengths, dists;
    for (int s = 0; s < (int)lit.size(); ++s) {
        if (lit[s] != 0 && s < 256)
            literals.push_back(s);
        if (lit[s] != 0 && s > 256)
            lengths.push_back(s);
    }
    for (int s = 0; s < (int)dist.size() && s < 30; ++s)
        if (dist[s] != 0)
            dists.push_back(s);
    // Distance codes 30 and 31 of the fixed code, which stand for nothing.
    bool bad_dist = dist.size() > 30;

    int n = (int)g.below(g.chance(20) ? 3000 : 200);
    for (int i = 0; i < n; ++i) {
        if (lit[256] == 1 && literals.empty() && lengths.empty() && g.fault(30)) {
            g.w.put_code(1, 1); // the unused half of a single code
            return g.stop();
        }
        bool match = !lengths.empty() && (literals.empty() || g.chance(40));
        if (!match) {
            if (literals.empty())
                break;
            put_code(g.w, lcode, lit, literals[g.below(literals.size())]);
            g.produced += 1;
            continue;
        }
        std::vector<int> fit;
        for (int s : dists)
            if (inflate_ref::DBASE[s] <= g.produced)
                fit.push_back(s);
        // Nothing reaches back far enough: a literal instead, or else now
        // and then a match all the same.
        bool reaching = !fit.empty() || g.fault(10);
        if (!reaching && !literals.empty()) {
            put_code(g.w, lcode, lit, literals[g.below(literals.size())]);
            g.produced += 1;
            continue;
        }
        if (!reaching)
            break;
        int ls = lengths[g.below(lengths.size())];
        put_code(g.w, lcode, lit, ls);
        int li = ls - 257;
        if (li > LBASE_LAST)
            return g.stop(); // 286 or 287
        int le = inflate_ref::LEXT[li];
        int lx = (int)g.below(1u << le);
        g.w.put(lx, le);
        if (bad_dist && g.fault(10)) {
            put_code(g.w, dcode, dist, 30 + (int)g.below(2));
            return g.stop();
        }
        const std::vector<int> &from = fit.empty() ? dists : fit;
        if (from.empty())
            return g.stop(); // no distance code at all
        int ds = from[g.below(from.size())];
        put_code(g.w, dcode, dist, ds);
        int de = inflate_ref::DEXT[ds];
        int64_t room = g.produced - inflate_ref::DBASE[ds];
        int dx = (int)g.below(1u << de);
        if (room >= 0 && dx > room && !g.fault(5))
            dx = (int)room;
        g.w.put(dx, de);
        if (dx > room)
            return g.stop(); // too far back
        g.produced += inflate_ref::LBASE[li] + lx;
    }
    if (lit[256] != 0)
        put_code(g.w, lcode, lit, 256);
}

void dynamic_block(generator &g, bool final)
{
    int nlen = 257 + (int)g.below(g.fault(3) ? 32 : 30); // over 286: refused
    int ndist = 1 + (int)g.below(g.fault(3) ? 32 : 30);
    if (nlen > 286 || ndist > 30) {
        g.w.put(final, 1);
        g.w.put(2, 2);
        g.w.put(nlen - 257, 5);
        g.w.put(ndist - 1, 5);
        g.w.put((uint32_t)g.below(16), 4);
        return g.stop();
    }
    code_shape lshape = random_shape(g);
    if (lshape == EMPTY)
        lshape = COMPLETE;
    bool no_end = g.fault(3);
    code_shape dshape = random_shape(g);
    std::vector<uint8_t> lit = shaped_lengths(g, nlen, lshape, no_end ? -1 : 256, 15);
    std::vector<uint8_t> dist = shaped_lengths(g, ndist, dshape, -1, 15);
    dynamic_header(g, final, lit, dist);
    if (g.stopped || no_end || lshape == INCOMPLETE || lshape == OVERSUBSCRIBED || dshape == INCOMPLETE ||
        dshape == OVERSUBSCRIBED)
        return g.stop(); // refused at the header, or soon after
    block_data(g, lit, dist, inflate_ref::canonical_codes(lit), inflate_ref::canonical_codes(dist));
}

std::vector<uint8_t> fixed_litlen_lengths()
{
    std::vector<uint8_t> lit(288);
    for (int s = 0; s < 288; ++s)
        lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return lit;
}

void fixed_block(generator &g, bool final)
{
    g.w.put(final, 1);
    g.w.put(1, 2);
    std::vector<uint8_t> lit = fixed_litlen_lengths();
    std::vector<uint32_t> lcode = inflate_ref::canonical_codes(lit);
    if (!g.fault(5))
        lit[286] = lit[287] = 0; // now and then send these: they carry no length
    // Distance codes are the 5-bit numbers; 30 and 31 sent only now and then.
    std::vector<uint8_t> dist(g.fault(20) ? 32 : 30, 5);
    std::vector<uint32_t> dcode = inflate_ref::canonical_codes(std::vector<uint8_t>(32, 5));
    block_data(g, lit, dist, lcode, dcode);
}

void stored_block(generator &g, bool final)
{
    g.w.put(final, 1);
    g.w.put(0, 2);
    g.w.align();
    unsigned n = (unsigned)g.below(g.chance(10) ? 70000 : 300);
    g.w.put(n, 16);
    if (g.fault(3)) {
        g.w.put((unsigned)g.below(65536), 16); // most often not NLEN
        return g.stop();
    }
    g.w.put(~n & 0xffff, 16);
    for (unsigned i = 0; i < n; ++i)
        g.w.put_byte((uint8_t)g.rng());
    g.produced += n;
}

bytes generated_stream(uint64_t seed)
{
    generator g{std::mt19937_64(seed), seed % 2 == 0, {}};
    int blocks = 1 + (int)g.below(5);
    for (int b = 0; b < blocks && !g.stopped; ++b) {
        bool final = b + 1 == blocks && !g.fault(3);
        int kind = (int)g.below(g.clean ? 98 : 100);
        if (kind < 55)
            dynamic_block(g, final);
        else if (kind < 85)
            fixed_block(g, final);
        else if (kind < 98)
            stored_block(g, final);
        else {
            g.w.put(final, 1);
            g.w.put(3, 2);
            g.stop();
        }
    }
    for (int i = (int)g.below(6); i > 0; --i)
        g.w.put_byte((uint8_t)g.rng()); // a check value, or anything
    return g.w.finish();
}

// ---------------------------------------------------------------------------
// Variations of a stream

bytes truncated(const bytes &in, size_t n) { return bytes(in.begin(), in.begin() + n); }

bytes flipped(const bytes &in, std::mt19937_64 &rng, int flips)
{
    bytes v = in;
    for (int i = 0; i < flips && v.size() > 2; ++i) {
        size_t at = 2 + rng() % (v.size() - 2);
        v[at] ^= (uint8_t)(1u << (rng() % 8));
    }
    return v;
}

// Every cut of short streams, a sample of cuts (all of the last 20) of
// longer ones.
void same_when_cut(const bytes &in, std::mt19937_64 &rng, const std::string &what)
{
    std::vector<size_t> cuts;
    if (in.size() <= 400) {
        for (size_t n = 0; n < in.size(); ++n)
            cuts.push_back(n);
    } else {
        for (size_t n = in.size() - 20; n < in.size(); ++n)
            cuts.push_back(n);
        for (int i = 0; i < 60; ++i)
            cuts.push_back(rng() % in.size());
    }
    int64_t room = room_for(in);
    for (size_t n : cuts) {
        bytes t = truncated(in, n);
        if (!same_outcome(t, room, what + " cut " + std::to_string(n)))
            return;
        if (rng() % 4 == 0 && !same_at_capacities(t, rng, what + " cut " + std::to_string(n), room))
            return;
    }
}

std::string sample_text(std::mt19937_64 &rng, size_t size, int kind)
{
    std::string s;
    static const char *words[] = {"obj", "endobj", "stream", "/Filter", "/FlateDecode", "0 R", "<<", ">>"};
    while (s.size() < size) {
        if (kind == 0)
            s += (char)rng();
        else if (kind == 1)
            s += std::string(words[rng() % 8]) + (rng() % 5 ? " " : "\n");
        else
            s += std::string(1 + rng() % 300, (char)('a' + rng() % 3));
    }
    s.resize(size);
    return s;
}

} // namespace

TEST(InflateDifferential, GeneratedStreams)
{
    g_compared = 0;
    std::mt19937_64 rng(2024);
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        bytes in = generated_stream(seed);
        std::string what = "generated stream " + std::to_string(seed);
        int64_t room = room_for(in);
        if (!same_at_capacities(in, rng, what, room))
            break;
        // Cuts around the end, where a deliberate fault is.
        for (size_t n = in.size() > 12 ? in.size() - 12 : 0; n < in.size(); ++n)
            if (!same_outcome(truncated(in, n), room, what + " cut " + std::to_string(n)))
                break;
    }
    EXPECT_GT(g_compared, 1500 * 5);
}

TEST(InflateDifferential, GeneratedStreamsCutAndFlipped)
{
    std::mt19937_64 rng(77);
    for (uint64_t seed = 10001; seed <= 10250; ++seed) {
        bytes in = generated_stream(seed);
        std::string what = "generated stream " + std::to_string(seed);
        same_when_cut(in, rng, what);
        // A flip may make the output larger: with too little room both
        // decoders must fail alike.
        int64_t room = room_for(in);
        for (int i = 0; i < 20; ++i)
            if (!same_at_capacities(flipped(in, rng, 1 + (int)(rng() % 3)), rng, what + " flipped", room))
                break;
    }
}

TEST(InflateDifferential, ZlibStreamsCutAndFlipped)
{
    std::mt19937_64 rng(99);
    for (int level : {0, 1, 4, 6, 9})
        for (int kind : {0, 1, 2})
            for (size_t size : {0u, 10u, 700u, 5000u, 60000u}) {
                std::string data = sample_text(rng, size, kind);
                std::string z = fx::deflate(data, level);
                bytes in(z.begin(), z.end());
                std::string what = "zlib level " + std::to_string(level) + " kind " + std::to_string(kind) +
                                   " size " + std::to_string(size);
                int64_t room = (int64_t)size + 4096;
                same_at_capacities(in, rng, what, room);
                same_when_cut(in, rng, what);
                for (int i = 0; i < 30; ++i)
                    same_at_capacities(flipped(in, rng, 1 + (int)(rng() % 4)), rng, what + " flipped", room);
            }
}

// Random bytes after a valid header, with the first block type chosen so
// that each kind of block is tried.
TEST(InflateDifferential, RandomBytes)
{
    std::mt19937_64 rng(5);
    for (int i = 0; i < 30000; ++i) {
        bytes in = {0x78, 0x9c};
        size_t n = rng() % (i % 10 == 0 ? 2000 : 64);
        for (size_t k = 0; k < n; ++k)
            in.push_back((uint8_t)rng());
        if (n > 0)
            in[2] = (uint8_t)((in[2] & ~6) | (i % 4) << 1);
        int64_t cap = (int64_t)(rng() % 3 == 0 ? rng() % 64 : 1 << 16);
        if (!same_outcome(in, cap, "random bytes " + std::to_string(i)))
            break;
    }
}
