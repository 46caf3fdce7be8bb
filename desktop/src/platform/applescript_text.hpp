#pragma once
// Text placed inside an AppleScript string literal, shared by every script the app writes.
#include <string>
#include <string_view>

namespace fl::platform {

// The text as the inside of an AppleScript string literal: each backslash doubled, then each
// double quote preceded by a backslash.
std::string applescript_escaped(std::string_view text);

}  // namespace fl::platform
