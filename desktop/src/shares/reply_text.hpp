#pragma once
// Reading a storage reply for the web interface: header values that are plain text, and the
// body decoded by the charset its Content-Type names.
#include <optional>
#include <string>
#include <string_view>

namespace fl::shares {

// The value trimmed of blanks and tabs, or none when it holds a byte other than a tab or a
// printable ASCII character (a control byte or a byte of 128 and above).
std::optional<std::string> plain_header_value(std::string_view value);

// The charset parameter of a Content-Type value ("utf-8" when there is none), unquoted.
std::string content_charset(std::string_view content_type);

// The body as UTF-8 text, converted from `charset`; none when the bytes are not valid in that
// charset or the charset is unknown.
std::optional<std::string> decode_body(std::string_view body, std::string_view charset);

}  // namespace fl::shares
