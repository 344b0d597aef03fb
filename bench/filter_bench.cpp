// Times each stream filter and predictor on about 8 MB of text-like data,
// encoded with the tests' encoders (zlib for Flate), decoded through the
// chain. Prints MB/s of decoded output, the best of a few repetitions.
//
//   filter_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "filter_encoders.h"

namespace {

using fenc::bytes;

// The fixed seed makes every run time the same bytes. The last round may overshoot by part of a
// word, number or separator, which the final resize cuts off.
bytes text_like(size_t size)
{
    static const char *words[] = {"obj", "endobj", "/Type", "/Page", "/Font", "0 R", "<<", ">>",
                                  "[", "]", "BT", "ET", "Tf", "Td", "Tj", "the", "and", "content"};
    std::mt19937_64 rng(7);
    bytes v;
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

// Parses the filter dictionary once, then decodes enc reps times into one buffer. Every pass is
// compared with plain, so a rate is printed only for correct output; the first wrong pass ends the
// measurement.
void time_one(const char *label, const std::string &dict, const bytes &enc, const bytes &plain,
              int reps)
{
    quarlen::filter_chain chain;
    if (quarlen::filter_chain_parse(dict.data(), (int64_t)dict.size(), &chain) != 0) {
        printf("%-28s cannot parse\n", label);
        return;
    }
    // The room beyond plain's size lets output that is too long reach the length check below
    // instead of merely filling the buffer.
    bytes out(plain.size() * 2 + 4096);
    double best = 1e9;
    for (int r = 0; r < reps; ++r) {
        int64_t len = 0;
        auto t0 = std::chrono::steady_clock::now();
        int rc = quarlen::filter_chain_run(&chain, enc.data(), (int64_t)enc.size(), out.data(),
                                           (int64_t)out.size(), &len);
        // The clock stops before the comparison, so memcmp does not count as decoding time.
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 0 || len != (int64_t)plain.size() || memcmp(out.data(), plain.data(), plain.size()) != 0) {
            printf("%-28s WRONG RESULT\n", label);
            return;
        }
        best = std::min(best, s);
    }
    printf("%-28s %8.1f MB/s out  %8.1f MB/s in  (%zu -> %zu bytes)\n", label,
           plain.size() / best / 1e6, enc.size() / best / 1e6, enc.size(), plain.size());
}

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? atoi(argv[1]) : 5;
    bytes plain = text_like(8 << 20);
    fenc::image_shape rgb{3, 8, 400};
    // The predictors work on whole rows, so the tail is dropped: at 3 * 400 = 1200 bytes a row,
    // 8388608 bytes become 6990 rows, or 8388000 bytes.
    bytes image(plain.begin(), plain.begin() + (long)(plain.size() / rgb.row() * rgb.row()));
    // Colors and Columns must agree with rgb above, or the decoder would split the rows elsewhere
    // than the encoder did.
    std::string png = "/Predictor 12 /Colors 3 /Columns 400";
    time_one("FlateDecode", "<< /Filter /Fl >>", fenc::flate(plain), plain, reps);
    time_one("ASCIIHexDecode", "<< /Filter /AHx >>", fenc::asciihex(plain), plain, reps);
    time_one("ASCII85Decode", "<< /Filter /A85 >>", fenc::ascii85(plain), plain, reps);
    time_one("LZWDecode", "<< /Filter /LZW >>", fenc::lzw(plain, 1), plain, reps);
    time_one("RunLengthDecode", "<< /Filter /RL >>", fenc::runlength(plain), plain, reps);
    // Predictor 12 serves all five types because in PDF a predictor of 10 or more means PNG, and
    // the tag byte before each row names the filter really used.
    for (int type = 0; type <= 4; ++type) {
        std::string label = "Flate + PNG type " + std::to_string(type);
        time_one(label.c_str(), "<< /Filter /Fl /DecodeParms << " + png + " >> >>",
                 fenc::flate(fenc::png(image, rgb, type)), image, reps);
    }
    time_one("Flate + TIFF 8-bit RGB", "<< /Filter /Fl /DecodeParms << /Predictor 2 /Colors 3 /Columns 400 >> >>",
             fenc::flate(fenc::tiff(image, rgb)), image, reps);
    fenc::image_shape grey4{1, 4, 1000};
    // Two 4-bit samples share a byte, so a row of 1000 takes 500 bytes and 16777 whole rows
    // remain.
    bytes image4(plain.begin(), plain.begin() + (long)(plain.size() / grey4.row() * grey4.row()));
    time_one("Flate + TIFF 4-bit grey", "<< /Filter /Fl /DecodeParms << /Predictor 2 /BitsPerComponent 4 /Columns 1000 >> >>",
             fenc::flate(fenc::tiff(image4, grey4)), image4, reps);
    // Decoding follows the array's order, hex first and then Flate, so the encoders are nested the
    // other way round.
    time_one("AHx + Flate chain", "<< /Filter [/AHx /Fl] >>", fenc::asciihex(fenc::flate(plain)), plain, reps);
    return 0;
}
