// Writing a sanitized file so that a failure never costs an existing file.
#ifndef QUARLEN_CLI_OUTFILE_H
#define QUARLEN_CLI_OUTFILE_H

#include <string>

namespace cli {

// The shape of the library's sanitize entry points.
using sanitize_fn = int (*)(const char *in_path, const char *out_path);

// Runs fn from in into a temporary file beside out and renames it over out
// only once the library reports the whole file written. A failed run leaves
// an existing out untouched (even when out is the input itself) and no
// partial file behind. A replaced file keeps its permission bits. Outputs
// that are not regular files (a terminal, a pipe) are written directly.
// Returns an empty text on success, otherwise the message.
std::string sanitize_to(sanitize_fn fn, const std::string &in, const std::string &out);

} // namespace cli

#endif
