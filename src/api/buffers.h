// The process-wide scan report; only the exports touch it (the error text
// lives with set_error in the base), and the report made from a loaded
// document, which the tests and fuzzers reach without a file.
#ifndef QUARLEN_API_BUFFERS_H
#define QUARLEN_API_BUFFERS_H

namespace quarlen {

extern char g_json[4096]; // most recent scan report

struct doc;

// The scan export after its load: scans the loaded document d and prints
// the report into g_json, returning it; null with "out of memory" when an
// allocation counted since `failures` (mem_failures() from before the
// load) has failed. The caller frees d.
const char *scan_report(const doc *d, unsigned long failures);

} // namespace quarlen

#endif
