#pragma once
// Text forms that names and paths take on their way to the page.
#include <filesystem>
#include <string>
#include <string_view>

namespace fl::files {

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text for a JSON result.
inline std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode(std::string_view text);

// The full Unicode lower-case form of the text (root locale), for ordering names.
std::string unicode_lower(std::string_view text);

}  // namespace fl::files
