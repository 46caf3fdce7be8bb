#pragma once
// Bounded JPEG previews of local photos, kept in a disk cache keyed by the file's path,
// modification time and size, so a second ask for the same file state and size is read back.
#include "files/exiftool.hpp"
#include "files/file_commands.hpp"
#include "files/image_converter.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fl::files {

struct PreviewTools {
    ImageConverter& converter;
    ExifTool& exiftool;
};

// The requested edge raised to the next of 320, 560, 1280, 1920, 2560 and 3200.
unsigned preview_bucket(std::uint64_t max_edge);

// The cache file for the photo at the edge's bucket; none when the file's metadata cannot be
// read, its time lies before 1970 or the cache folder cannot be made.
std::optional<std::filesystem::path> preview_cache_path(std::string_view path, std::uint64_t edge);

// The JPEG a camera embedded in a raw file (the full-size one first when large); none when
// ExifTool is missing or gives nothing longer than 32 bytes that starts FF D8.
std::optional<std::string> embedded_jpeg_preview(ExifTool& exiftool, const std::filesystem::path& path, bool large);

enum class CachedOnly { No, Yes };

// The preview as Base64; the empty text when only the cache was asked and it had nothing.
Answer<std::string> tether_image_preview(PreviewTools tools, std::string_view path, std::uint64_t max_edge,
                                         CachedOnly cached_only);

}  // namespace fl::files
