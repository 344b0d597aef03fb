// The two result buffers and the one routine that writes the error text.
#include <cstdarg>
#include <cstdio>

#include "api/api.h"
#include "api/buffers.h"

namespace quarlen {

char g_err[1024];
char g_json[4096];

void set_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // vsnprintf cuts a longer text to 1023 bytes and always terminates it.
    vsnprintf(g_err, sizeof g_err, format, ap);
    va_end(ap);
}

} // namespace quarlen
