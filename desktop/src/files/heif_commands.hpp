#pragma once
// The caption work's two HEIF commands: a JPEG rendering of a HEIF photo from whichever
// converter is installed (or the JPEG embedded in the file), and writing a whole XMP packet into
// a HEIF file through ExifTool.
#include "files/exiftool.hpp"
#include "files/file_commands.hpp"
#include "files/image_converter.hpp"
#include "files/photo_programs.hpp"

#include <string>
#include <string_view>

namespace fl::files {

inline constexpr std::size_t kMaxCaptionXmpBytes = 2'000'000;

struct HeifTools {
    ImageConverter& converter;  // tried first, in this process
    PhotoPrograms& programs;    // magick, then heif-convert
    ExifTool& exiftool;
};

// The text on one line (white space runs made one blank), at most 240 characters.
std::string short_error_text(std::string_view text);

// Base64 of a JPEG of at most 2048 pixels on the longer side.
Answer<std::string> render_heif_jpeg(HeifTools tools, std::string_view path);

// "exiftool", the writer that did the work.
Answer<std::string> embed_heif_xmp(ExifTool& exiftool, std::string_view path, std::string_view xmp);

}  // namespace fl::files
