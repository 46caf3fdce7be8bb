#pragma once
// Standard base64 (with padding, no line breaks). Decoding goes through OpenSSL; encoding,
// which every fetched body chunk takes, has its own vector and table-driven loops.
#include <expected>
#include <string>
#include <string_view>

namespace fl::shell::plugins {

std::string encode_base64(std::string_view bytes);

// Fails on anything but complete, padded base64 text.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace fl::shell::plugins
