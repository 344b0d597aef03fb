// Scan of arbitrary bytes, loaded from memory: the load must succeed with a
// well-formed document or fail with one of its messages, and the scan must
// finish with sane counts. The sanitizer build catches every bad access on
// the way.
#include <cstring>

#include "api/buffers.h"
#include "base/base.h"
#include "harness.h"
#include "load/load.h"
#include "quarlen.h"
#include "scan/scan.h"

namespace {

bool starts_with(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = (const char *)data;
    quarlen::doc d;
    if (quarlen::doc_load_buffer(bytes, (int64_t)size, "in.pdf", &d) != 0) {
        const char *err = quarlen_last_error();
        FUZZ_CHECK(starts_with(err, "empty input file: ") || starts_with(err, "no PDF objects found") ||
                   starts_with(err, "encrypted PDFs are not supported: ") ||
                   starts_with(err, "read error on "));
        return 0;
    }
    fuzz::check_doc(&d);
    quarlen::scan_counts c;
    memset(&c, 0x55, sizeof c);
    quarlen::scan_document(&d, &c);
    FUZZ_CHECK(c.javascript == 0 || c.javascript == 1);
    FUZZ_CHECK(c.forms == 0 || c.forms == 1);
    FUZZ_CHECK(c.embedded_files >= 0 && c.auto_actions >= 0);
    quarlen::doc_free(&d);

    // The export's report of the same bytes prints the same counts.
    unsigned long failures = quarlen::mem_failures();
    FUZZ_CHECK(quarlen::doc_load_buffer(bytes, (int64_t)size, "in.pdf", &d) == 0);
    const char *report = quarlen::scan_report(&d, failures);
    quarlen::doc_free(&d);
    FUZZ_CHECK(report != nullptr);
    char want[256];
    snprintf(want, sizeof want,
             "{\"javascript\":%s,\"embedded_files\":%d,\"auto_actions\":%d,\"forms\":%s}",
             c.javascript ? "true" : "false", c.embedded_files, c.auto_actions,
             c.forms ? "true" : "false");
    FUZZ_CHECK(strcmp(report, want) == 0);
    return 0;
}
