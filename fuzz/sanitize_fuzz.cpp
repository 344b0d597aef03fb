// One sanitize mode (FUZZ_MODE) over arbitrary bytes, loaded from memory
// (only the output is a file). A run that reports
// success must have put a complete file at the output path whose
// cross-reference table points at its objects, and that file, scanned,
// must report none of the kinds the mode removes; a failed run must leave
// the file that stood there untouched. No temporary file may stay behind.
//
// With FUZZ_MODE 0 the first three bytes choose the mode and an allocation
// to fail (the nth from the start of the run), so that failure paths are
// explored over the same variety of inputs.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
#include "base/base_testing.h"
#include "harness.h"
#include "quarlen.h"
#include "output/output.h"
#include "postcondition.h"
#include "sanitize/sanitize.h"

#ifndef FUZZ_MODE
#error "FUZZ_MODE must be set"
#endif

namespace {

const char keep[] = "previous contents";

bool starts_with(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

// Reads a run of decimal digits at pos; -1 when there is none.
long long digits_at(const std::string &s, size_t &pos)
{
    if (pos >= s.size() || s[pos] < '0' || s[pos] > '9')
        return -1;
    long long v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && v < (1LL << 50))
        v = v * 10 + (s[pos++] - '0');
    return v;
}

// The xref offset, the table and every in-use entry agree with the bytes.
void check_output(const std::string &out)
{
    FUZZ_CHECK(out.compare(0, 15, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n") == 0);
    const std::string tail = "\n%%EOF\n";
    FUZZ_CHECK(out.size() > tail.size() &&
               out.compare(out.size() - tail.size(), tail.size(), tail) == 0);
    size_t sx = out.rfind("startxref\n");
    FUZZ_CHECK(sx != std::string::npos);
    size_t p = sx + 10;
    long long xref = digits_at(out, p);
    FUZZ_CHECK(xref >= 15 && (size_t)xref < sx);
    FUZZ_CHECK(out.compare((size_t)xref, 7, "xref\n0 ") == 0);
    // One section: a subsection of every number from 0, or subsections of
    // ascending runs, the first from 0; then the trailer.
    p = (size_t)xref + 5;
    long long next = 0; // the lowest number the next subsection may start at
    while (out.compare(p, 8, "trailer\n") != 0) {
        long long first = digits_at(out, p);
        FUZZ_CHECK(first >= next && p < out.size() && out[p] == ' ');
        FUZZ_CHECK(next > 0 || first == 0);
        p++;
        long long count = digits_at(out, p);
        FUZZ_CHECK(count >= 1 && p < out.size() && out[p] == '\n');
        p++;
        FUZZ_CHECK(p + 20 * (size_t)count <= sx);
        if (first == 0)
            FUZZ_CHECK(out.compare(p, 20, "0000000000 65535 f \n") == 0);
        for (long long k = first == 0 ? 1 : 0; k < count; k++) {
            const char *e = out.data() + p + 20 * k;
            FUZZ_CHECK(e[10] == ' ' && e[16] == ' ' && e[18] == ' ' && e[19] == '\n');
            if (e[17] == 'f')
                continue;
            FUZZ_CHECK(e[17] == 'n');
            size_t q = 0;
            std::string off_text(e, 10);
            long long off = digits_at(off_text, q);
            FUZZ_CHECK(q == 10 && off >= 15 && off < xref);
            std::string head = std::to_string(first + k) + " ";
            FUZZ_CHECK(out.compare((size_t)off, head.size(), head) == 0);
        }
        p += 20 * (size_t)count;
        next = first + count;
    }
    FUZZ_CHECK(out.compare(p, 17, "trailer\n<< /Size ") == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string out = fuzz::scratch_path("out.pdf");
    int mode = FUZZ_MODE;
    long fail_at = 0;
    if (FUZZ_MODE == 0) {
        if (size < 3)
            return 0;
        static const int modes[] = {15, 1, 2, 4};
        mode = modes[data[0] & 3];
        fail_at = 1 + (long)(data[1] | (data[2] & 0x03) << 8); // 1 .. 1024
        data += 3;
        size -= 3;
    }
    fuzz::write_file(out, (const uint8_t *)keep, sizeof keep - 1);

    // The run as sanitize_run makes it, with the input loaded from memory.
    quarlen::mem_fail_at(fail_at);
    unsigned long failures = quarlen::mem_failures();
    quarlen::doc d;
    int ok = 0;
    if (quarlen::doc_load_buffer((const char *)data, (int64_t)size, "in.pdf", &d) == 0) {
        quarlen::doc_guard free_d(&d);
        ok = quarlen::sanitize_loaded(&d, "in.pdf", out.c_str(), mode, failures);
    }
    quarlen::mem_fail_at(0);
    FUZZ_CHECK(fuzz::scratch_entries() == 1); // out.pdf, nothing else
    std::string got = fuzz::read_file(out);
    if (!ok) {
        const char *err = quarlen_last_error();
        FUZZ_CHECK(starts_with(err, "empty input file: ") || starts_with(err, "no PDF objects found") ||
                   starts_with(err, "encrypted PDFs are not supported: ") ||
                   starts_with(err, "no document catalog found") ||
                   starts_with(err, "sanitized copy ") ||
                   starts_with(err, "read error on ") || strcmp(err, "out of memory") == 0);
        FUZZ_CHECK(got == keep);
        quarlen_init(); // the next failure must set its own message
        return 0;
    }
    check_output(got);
    quarlen::doc again;
    FUZZ_CHECK(quarlen::doc_load_buffer((const char *)data, (int64_t)size, "in.pdf", &again) == 0);
    std::string left = post::check_output(&again, mode, out.c_str());
    quarlen::doc_free(&again);
    if (!left.empty()) {
        fprintf(stderr, "mode %d leaves %s\n", mode, left.c_str());
        fuzz::fail("the output of a sanitize reports what its mode removes");
    }
    quarlen_init();
    return 0;
}
