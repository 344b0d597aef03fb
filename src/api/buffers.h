// The process-wide scan report and report of findings; only the exports touch it (the error text
// lives with set_error in the base), and the report made from a loaded
// document, which the tests and fuzzers reach without a file.
#ifndef QUARLEN_API_BUFFERS_H
#define QUARLEN_API_BUFFERS_H

#include <cstddef>

namespace quarlen {

extern char g_json[4096]; // most recent scan report

struct doc;

// The scan export after its load: scans the loaded document d and prints
// the report into g_json, returning it; null with "out of memory" when an
// allocation counted since `failures` (mem_failures() from before the
// load) has failed. The caller frees d.
const char *scan_report(const doc *d, unsigned long failures);

struct scan_counts;
// The report's JSON object into out, as snprintf does.
int format_report(char *out, size_t cap, const scan_counts &counts);
// True, with "out of memory" set, when an allocation counted since
// failures has failed.
bool scan_failed(unsigned long failures);

// The explain export after its load, as scan_report: the report with its
// findings, in a buffer of its own that the next call replaces. Null with
// "out of memory" as above, or when the buffer cannot be had.
const char *explain_report(const doc *d, unsigned long failures);
// Frees that buffer.
void explain_release();

} // namespace quarlen

#endif
