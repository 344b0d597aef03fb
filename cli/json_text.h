// JSON string literals for arbitrary byte strings such as file names.
#ifndef QUARLEN_CLI_JSON_TEXT_H
#define QUARLEN_CLI_JSON_TEXT_H

#include <string>
#include <string_view>

namespace cli {

// Appends bytes as a quoted JSON string. Valid UTF-8 passes through as it
// is; every byte that does not start a valid UTF-8 sequence becomes \ufffd,
// so the result is valid UTF-8 JSON whatever the input holds.
void json_quote(std::string &out, std::string_view bytes);

// Length of the valid UTF-8 sequence at the start of s, or 0 when s does not
// start with one (overlong forms, surrogates and values above U+10FFFF are
// invalid).
size_t utf8_sequence_length(std::string_view s);

} // namespace cli

#endif
