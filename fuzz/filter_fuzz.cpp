// The stream filters, two ways, chosen by the first byte.
//
// Decoding (first byte below 0x80): the next byte is the length of a
// dictionary text, the two after it a capacity below 64 KiB, then the text
// and the data. The chain the text makes runs over the data; the result
// must keep the contract, and a success must come out the same with a
// larger capacity.
//
// Round trip (0x80 and above): the next bytes choose a chain of one to
// three filters and a predictor; the rest is data, encoded with the tests'
// encoders and decoded again. The data must come back, with a capacity of
// exactly the largest stage and -1 with one byte less.
//
// Every buffer has exactly the size given, so any access outside it is
// caught.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "filter_encoders.h"
#include "harness.h"

using namespace quarlen;
using fenc::bytes;

namespace {

struct result {
    int rc;
    bytes out;
};

result run(const filter_chain *chain, const bytes &in, int64_t cap)
{
    bytes src(in), dst((size_t)cap);
    int64_t len = -3;
    int rc = filter_chain_run(chain, src.empty() ? nullptr : src.data(), (int64_t)src.size(),
                              dst.empty() ? nullptr : dst.data(), cap, &len);
    FUZZ_CHECK(rc == 0 || rc == -1);
    FUZZ_CHECK(len >= 0 && len <= cap);
    if (rc != 0)
        FUZZ_CHECK(len == 0);
    dst.resize(rc == 0 ? (size_t)len : 0);
    return {rc, dst};
}

void decode_input(const uint8_t *data, size_t size)
{
    if (size < 4)
        return;
    size_t dict_len = data[1];
    int64_t cap = data[2] | data[3] << 8;
    if (size - 4 < dict_len)
        return;
    std::vector<char> dict(data + 4, data + 4 + dict_len);
    bytes in(data + 4 + dict_len, data + size);
    filter_chain chain;
    int prc = filter_chain_parse(dict.empty() ? nullptr : dict.data(), (int64_t)dict.size(), &chain);
    FUZZ_CHECK(prc == 0 || prc == -1);
    FUZZ_CHECK(chain.count >= 0 && chain.count <= FILTER_MAX_CHAIN);
    if (prc != 0) {
        FUZZ_CHECK(chain.count == 0);
        return;
    }
    result small = run(&chain, in, cap);
    if (small.rc == 0) {
        result large = run(&chain, in, cap * 3 + 100);
        FUZZ_CHECK(large.rc == 0 && large.out == small.out);
    }
}

const char *const NAMES[] = {"/AHx", "/A85", "/RL", "/LZW", "/LZW", "/Fl"};

// Encodes `plain` for stage kind k, with the predictor p (0 none, 1 TIFF,
// 2 to 7 PNG rows of type 0 to 4 and mixed) before LZW and Flate.
bytes encode(int k, const bytes &plain, int p, const fenc::image_shape &shape)
{
    bytes rows = plain;
    if (k >= 3 && p == 1)
        rows = fenc::tiff(plain, shape);
    else if (k >= 3 && p >= 2)
        rows = p == 7 ? fenc::png(plain, shape, [](size_t r) { return (int)(r * 7 % 5); })
                      : fenc::png(plain, shape, p - 2);
    switch (k) {
    case 0: return fenc::asciihex(rows, plain.size() % 2);
    case 1: return fenc::ascii85(rows);
    case 2: return fenc::runlength(rows);
    case 3: return fenc::lzw(rows, 1, plain.size() % 3 != 0, plain.size() % 2 == 0);
    case 4: return fenc::lzw(rows, 0);
    default: return fenc::flate(rows, (int)(plain.size() % 10));
    }
}

void round_trip(const uint8_t *data, size_t size)
{
    if (size < 8)
        return;
    int stages = data[1] % 3 + 1;
    int kinds[3] = {data[2] % 6, data[3] % 6, data[4] % 6};
    int predictor = data[5] % 8;
    static const int depths[] = {1, 2, 4, 8, 16};
    fenc::image_shape shape{data[6] % 4 + 1, depths[data[7] % 5], data[6] / 4 % 16 + 1};
    // TIFF rows decode the bits after their last component as zeros, which
    // data of the inner stages need not have: rows of whole bytes only.
    if (predictor == 1 && shape.colors * shape.bits * shape.columns % 8 != 0)
        shape.columns *= 8;
    bytes plain(data + 8, data + size);

    std::string filters, parms;
    int64_t largest = (int64_t)plain.size();
    bytes enc = plain;
    for (int i = stages - 1; i >= 0; --i) {
        // Stage i is the i-th applied when decoding: encode the last first.
        enc = encode(kinds[i], enc, predictor, shape);
        if (i > 0)
            largest = std::max(largest, (int64_t)enc.size());
    }
    for (int i = 0; i < stages; ++i) {
        filters += std::string(" ") + NAMES[kinds[i]];
        std::string p;
        if (kinds[i] >= 3 && predictor > 0)
            p = " /Predictor " + std::to_string(predictor == 1 ? 2 : 10 + predictor % 6) +
                " /Colors " + std::to_string(shape.colors) + " /BitsPerComponent " +
                std::to_string(shape.bits) + " /Columns " + std::to_string(shape.columns);
        if (kinds[i] == 4)
            p += " /EarlyChange 0";
        parms += p.empty() ? " null" : " <<" + p + " >>";
    }
    // The predictor's rows with their type bytes are a stage's output too.
    if (predictor >= 2)
        for (int i = 0; i < stages; ++i)
            if (kinds[i] >= 3) {
                bytes inner = plain;
                for (int j = stages - 1; j > i; --j)
                    inner = encode(kinds[j], inner, predictor, shape);
                largest = std::max(largest, (int64_t)fenc::png(inner, shape, 0).size());
            }
    std::string dict = "<< /Filter [" + filters + " ] /DecodeParms [" + parms + " ] >>";
    filter_chain chain;
    FUZZ_CHECK(filter_chain_parse(dict.data(), (int64_t)dict.size(), &chain) == 0);
    FUZZ_CHECK(chain.count == stages);
    result fit = run(&chain, enc, largest);
    FUZZ_CHECK(fit.rc == 0);
    FUZZ_CHECK(fit.out == plain);
    if (largest > 0)
        FUZZ_CHECK(run(&chain, enc, largest - 1).rc == -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] < 0x80)
        decode_input(data, size);
    else
        round_trip(data, size);
    return 0;
}
