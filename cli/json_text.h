// JSON string literals for arbitrary byte strings such as file names.
#ifndef QUARLEN_CLI_JSON_TEXT_H
#define QUARLEN_CLI_JSON_TEXT_H

#include <string>
#include <string_view>

namespace cli {

// Appends bytes as a quoted JSON string. Valid UTF-8 passes through as it
// is; each maximal piece that is not valid UTF-8 becomes \ufffd (the same
// substitution that Python and web browsers make when decoding), so the
// result is valid UTF-8 JSON whatever the input holds.
void json_quote(std::string &out, std::string_view bytes);

// For non-empty s: the length of the valid UTF-8 sequence at its start
// (valid set), or else of the longest start of one that s holds, at least
// one byte (valid cleared). Overlong forms, surrogates and values above
// U+10FFFF are invalid.
size_t utf8_scan(std::string_view s, bool &valid);

} // namespace cli

#endif
