#pragma once
// Fresh names for the extension's files: downloads, staged uploads and empty placeholders.
#include <expected>
#include <string>
#include <string_view>

namespace fl::finder_extension {

// The extension's private temporary folder, under the system's per-user temporary folder.
inline constexpr std::string_view kTempFolder = "ferrylane-provider";

// A random (version 4) UUID in its standard upper-case text form.
std::expected<std::string, std::string> upper_case_uuid();

}  // namespace fl::finder_extension
