#pragma once
// Standard base64 (with padding, no line breaks), over OpenSSL.
#include <expected>
#include <string>
#include <string_view>

namespace fl::shell::plugins {

std::string encode_base64(std::string_view bytes);

// Fails on anything but complete, padded base64 text.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace fl::shell::plugins
