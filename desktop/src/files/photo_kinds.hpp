#pragma once
// Which photos are raw camera files and which are HEIF, told by the file name's extension.
#include <optional>
#include <string>
#include <string_view>

namespace fl::files {

// The text after the last "." of the last path component, ASCII-lowered; none when there is no
// dot, or when the only dot is the name's first character (".nef") or the name is "..".
std::optional<std::string> photo_extension(std::string_view path);

// One of the twenty three-letter raw extensions (nef, cr2, arw, ...).
bool is_raw_photo_path(std::string_view path);
// hif, heic or heif.
bool is_heif_path(std::string_view path);

}  // namespace fl::files
