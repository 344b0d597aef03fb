// A zlib-format (RFC 1950) Deflate (RFC 1951) decoder into a caller's
// buffer. It never allocates.
#ifndef QUARLEN_INFLATE_INFLATE_H
#define QUARLEN_INFLATE_INFLATE_H

#include <cstdint>

namespace quarlen {

// 0: decoded (a final block ended, a format error ended decoding early, or
// the input ran out before the final block: data cut short decode as far as
// they go), *out_len holds the bytes produced. -1: the output was too small
// or the header is unusable; *out_len is 0.
// Whether the two header bytes allow decoding at all: where they do not,
// inflate_decompress fails at every capacity without writing a byte.
bool inflate_header_usable(const unsigned char *in, int64_t in_len);

int inflate_decompress(const unsigned char *in, int64_t in_len, unsigned char *out,
                       int64_t out_cap, int64_t *out_len);

} // namespace quarlen

#endif
