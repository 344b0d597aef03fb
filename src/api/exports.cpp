// The exported functions: thin shells over the loader, the scanner and
// the sanitize run. Nothing here may throw; the core is built without
// exceptions.
#include <cstdio>

#include "quarlen.h"

#include "api/buffers.h"
#include "base/base.h"
#include "load/load.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"

namespace quarlen {

char g_json[4096];

int format_report(char *out, size_t cap, const scan_counts &counts)
{
    return snprintf(out, cap,
                    "{\"javascript\":%s,\"embedded_files\":%d,\"auto_actions\":%d,"
                    "\"forms\":%s}",
                    counts.javascript ? "true" : "false", counts.embedded_files,
                    counts.auto_actions, counts.forms ? "true" : "false");
}

bool scan_failed(unsigned long failures)
{
    if (mem_failures() == failures)
        return false;
    // Part of the document could not be held or examined: a report could
    // call a file clean that is not.
    set_error("out of memory");
    return true;
}

const char *scan_report(const doc *d, unsigned long failures)
{
    scan_counts counts;
    scan_document(d, &counts);
    if (scan_failed(failures))
        return nullptr;
    format_report(g_json, sizeof g_json, counts);
    return g_json;
}

// Loads path and makes report of it; null, with the error text set, when
// either fails.
const char *loaded_report(const char *path, const char *(*report)(const doc *, unsigned long))
{
    if (!path) {
        set_error("NULL path argument");
        return nullptr;
    }
    unsigned long failures = mem_failures();
    doc d;
    if (doc_load(path, &d) != 0)
        return nullptr; // the loader set the message and kept nothing
    doc_guard free_d(&d);
    return report(&d, failures);
}

} // namespace quarlen

using namespace quarlen;

extern "C" {

int quarlen_init(void)
{
    g_err[0] = '\0';
    g_json[0] = '\0';
    explain_release();
    return 1;
}

void quarlen_cleanup(void)
{
    g_err[0] = '\0';
    g_json[0] = '\0';
    explain_release();
}

int quarlen_full(const char *in_path, const char *out_path)
{
    return sanitize_run(in_path, out_path, MODE_FULL);
}

int quarlen_remove_js(const char *in_path, const char *out_path)
{
    return sanitize_run(in_path, out_path, MODE_JS);
}

int quarlen_remove_attachments(const char *in_path, const char *out_path)
{
    return sanitize_run(in_path, out_path, MODE_ATTACHMENTS);
}

int quarlen_remove_actions(const char *in_path, const char *out_path)
{
    return sanitize_run(in_path, out_path, MODE_ACTIONS);
}

const char *quarlen_scan(const char *path) { return loaded_report(path, scan_report); }

const char *quarlen_explain(const char *path) { return loaded_report(path, explain_report); }

const char *quarlen_last_error(void) { return g_err; }

} // extern "C"
