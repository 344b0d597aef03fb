// The raw JavaScript probe: plain byte search for "JavaScript", then for
// "JS", with no slash and no word boundary, strings included.
#include <cstring>

#include "scan/scan.h"

namespace quarlen {

namespace {
bool contains(const char *text, int64_t len, const char *needle, int64_t n)
{
    if (len < n)
        return false;
    return memmem(text, (size_t)len, needle, (size_t)n) != nullptr;
}
} // namespace

int probe_js(const char *text, int64_t len)
{
    return contains(text, len, "JavaScript", 10) || contains(text, len, "JS", 2);
}

} // namespace quarlen
