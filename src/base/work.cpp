/*
 * Defines the process-wide counters that work_add increases, the lookup of their printable names
 * and the reset between measured calls.
 */
#include "base/work.h"

namespace quarlen {

uint64_t g_work[work_kinds];

const char *work_name(work_kind k)
{
    // Order must follow work_kind: work_bytes_decoded is 3 and picks "bytes decoded".
    static const char *const names[work_kinds] = {
        "bytes stepped", "texts copied", "bytes copied",
        "bytes decoded", "numbers pushed", "bytes written",
    };
    return k >= 0 && k < work_kinds ? names[k] : "?";
}

void work_reset()
{
    for (uint64_t &c : g_work)
        c = 0;
}

} // namespace quarlen
