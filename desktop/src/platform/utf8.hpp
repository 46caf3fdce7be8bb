#pragma once
// UTF-8 checks for text that arrives from files, peers and devices.
#include <string>
#include <string_view>

namespace fl::platform {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The longest prefix of text of at most max_bytes that does not end inside a character.
// text itself must be valid UTF-8.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace fl::platform
