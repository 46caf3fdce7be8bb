#pragma once
// The file payload decoder: standard alphabet, padding required and canonical (the unused bits
// of the last group are zero), no white space. Empty text is an empty file.
#include <expected>
#include <string>
#include <string_view>

namespace fl::files {

// The bytes, or a description of the first fault ("invalid character at offset 5").
std::expected<std::string, std::string> decode_base64_strict(std::string_view text);

}  // namespace fl::files
