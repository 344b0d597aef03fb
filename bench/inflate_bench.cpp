// Times the library's Flate decoder against zlib's uncompress on the same
// compressed data: text-like, random and highly repetitive inputs (about
// 50 MB in all), each compressed by zlib. Prints MB/s of decoded output for
// both and the ratio of the decoder's time to zlib's.
//
//   inflate_bench [repetitions]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "inflate/inflate.h"

namespace {

using bytes = std::vector<unsigned char>;

// Each input has its own seed, so the data is the same on every run. A round adds at most 14 bytes
// ("endstream", four digits, a separator), so the 32 spare bytes reserved keep the vector from
// growing again.
bytes text_like(size_t size, uint64_t seed)
{
    static const char *words[] = {"obj",  "endobj", "stream", "endstream", "/Type", "/Page", "/Font",
                                  "0 R",  "<<",     ">>",     "[",         "]",     "BT",    "ET",
                                  "Tf",   "Td",     "Tj",     "the",       "and",   "of",    "content"};
    std::mt19937_64 rng(seed);
    bytes v;
    v.reserve(size + 32);
    while (v.size() < size) {
        const char *w = words[rng() % (sizeof words / sizeof *words)];
        v.insert(v.end(), w, w + strlen(w));
        if (rng() % 3 == 0) {
            std::string n = std::to_string(rng() % 2000);
            v.insert(v.end(), n.begin(), n.end());
        }
        v.push_back(rng() % 7 == 0 ? '\n' : ' ');
    }
    v.resize(size);
    return v;
}

// Keeps the low byte of each draw. Such data hardly compresses, so this input shows the decoders'
// speed where there are next to no matches to copy.
bytes random_bytes(size_t size, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    bytes v(size);
    for (auto &b : v)
        b = (unsigned char)rng();
    return v;
}

// Mixes runs of 1 to 200 spaces, about one round in four, with prefixes of 1 to 48 letters from
// one fixed pattern, which gives the compressor long and frequent matches.
bytes repetitive(size_t size, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    bytes v;
    v.reserve(size + 64);
    bytes pattern(48);
    for (auto &b : pattern)
        b = (unsigned char)('A' + rng() % 26);
    while (v.size() < size) {
        if (rng() % 4 == 0)
            v.insert(v.end(), 1 + rng() % 200, (unsigned char)' ');
        else
            v.insert(v.end(), pattern.begin(), pattern.begin() + 1 + rng() % pattern.size());
    }
    v.resize(size);
    return v;
}

bytes compress_zlib(const bytes &data, int level)
{
    // compressBound gives the worst-case size, so the buffer is large enough even for random data.
    // compress2 takes n as the capacity and leaves the real length in it, which the resize then
    // uses.
    uLongf n = compressBound(data.size());
    bytes out(n);
    if (compress2(out.data(), &n, data.data(), data.size(), level) != Z_OK) {
        fprintf(stderr, "compress2 failed\n");
        exit(1);
    }
    out.resize(n);
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct input {
    const char *name;
    bytes data;
    bytes z;
};

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? atoi(argv[1]) : 5;
    // atoi gives 0 for text that is not a number; without at least one pass the best times would
    // stay at their 1e30 start.
    if (reps < 1)
        reps = 1;
    const size_t mb = 1 << 20;
    std::vector<input> inputs;
    inputs.push_back({"text, level 6", text_like(24 * mb, 1), {}});
    inputs.push_back({"random, level 6", random_bytes(12 * mb, 2), {}});
    inputs.push_back({"repetitive, level 9", repetitive(14 * mb, 3), {}});
    // The indices and levels must match the order and the names of the entries pushed above.
    inputs[0].z = compress_zlib(inputs[0].data, 6);
    inputs[1].z = compress_zlib(inputs[1].data, 6);
    inputs[2].z = compress_zlib(inputs[2].data, 9);

    double total_ours = 0, total_zlib = 0;
    size_t total_bytes = 0;
    printf("%-22s %10s %10s %12s %12s %7s\n", "input", "MB", "packed MB", "decoder MB/s", "zlib MB/s",
           "ratio");
    for (const input &in : inputs) {
        bytes out(in.data.size());
        double best_ours = 1e30, best_zlib = 1e30;
        for (int r = 0; r < reps; ++r) {
            // The previous pass left zlib's correct output in this buffer. Clearing it keeps those
            // bytes from making the comparison succeed when the decoder wrote nothing.
            memset(out.data(), 0, out.size());
            int64_t len = 0;
            auto t0 = std::chrono::steady_clock::now();
            int rc = quarlen::inflate_decompress(in.z.data(), (int64_t)in.z.size(), out.data(),
                                                 (int64_t)out.size(), &len);
            best_ours = std::min(best_ours, seconds_since(t0));
            if (rc != 0 || len != (int64_t)in.data.size() || memcmp(out.data(), in.data.data(), out.size()) != 0) {
                fprintf(stderr, "%s: decoder output differs\n", in.name);
                return 1;
            }
            // uncompress reads n as the capacity and overwrites it with the decoded length, so it
            // is set afresh for each pass.
            uLongf n = out.size();
            t0 = std::chrono::steady_clock::now();
            int zrc = uncompress(out.data(), &n, in.z.data(), in.z.size());
            best_zlib = std::min(best_zlib, seconds_since(t0));
            if (zrc != Z_OK || n != in.data.size()) {
                fprintf(stderr, "%s: uncompress failed\n", in.name);
                return 1;
            }
        }
        // Sizes are printed in units of 10^6 bytes while the inputs are built in units of 2^20, so
        // the 24 * mb text shows as 25.2.
        double size_mb = (double)in.data.size() / 1e6;
        printf("%-22s %10.1f %10.1f %12.0f %12.0f %7.2f\n", in.name, size_mb, (double)in.z.size() / 1e6,
               size_mb / best_ours, size_mb / best_zlib, best_ours / best_zlib);
        // Summing the best times weights the last line by time spent; it is not the mean of the
        // three ratios. A ratio below 1 means the decoder was faster than zlib.
        total_ours += best_ours;
        total_zlib += best_zlib;
        total_bytes += in.data.size();
    }
    printf("%-22s %10.1f %10s %12.0f %12.0f %7.2f\n", "all", (double)total_bytes / 1e6, "",
           (double)total_bytes / 1e6 / total_ours, (double)total_bytes / 1e6 / total_zlib,
           total_ours / total_zlib);
    return 0;
}
