// The error text and the one routine that writes it.
#include <cstdarg>
#include <cstdio>

#include "base/base.h"

namespace quarlen {

char g_err[1024];

void set_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // vsnprintf cuts a longer text to 1023 bytes and always terminates it.
    vsnprintf(g_err, sizeof g_err, format, ap);
    va_end(ap);
}

} // namespace quarlen
