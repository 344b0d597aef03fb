// The process-wide result buffers; only the exports and set_error touch them.
#ifndef QUARLEN_API_BUFFERS_H
#define QUARLEN_API_BUFFERS_H

namespace quarlen {

extern char g_err[1024];  // most recent error text
extern char g_json[4096]; // most recent scan report

} // namespace quarlen

#endif
