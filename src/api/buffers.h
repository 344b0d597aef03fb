// The process-wide scan report; only the exports touch it (the error text
// lives with set_error in the base).
#ifndef QUARLEN_API_BUFFERS_H
#define QUARLEN_API_BUFFERS_H

namespace quarlen {

extern char g_json[4096]; // most recent scan report

} // namespace quarlen

#endif
