#pragma once
// A file compiled into the program: the web interface's build output and the page scripts.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fl::config {

enum class Stored { Plain, Deflated };

struct EmbeddedFile {
    std::string_view path;                 // relative, with "/" separators: "assets/index-1a2b.js"
    std::span<const unsigned char> bytes;  // as stored
    std::size_t size;                      // after inflating
    Stored stored;
};

// The file at `path` (exact match) or nothing.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path);

// The file's original bytes; nothing when the stored data is damaged.
std::optional<std::string> file_contents(const EmbeddedFile& file);

// The Content-Type to serve a path with, chosen by its extension.
std::string_view mime_type_for(std::string_view path);

// The media type alone, without parameters ("text/css"), as a web view's custom-scheme answer
// takes its content type.
std::string_view media_type_of(std::string_view content_type);

// The page scripts, in the order a page runs them (core first, then the six plug-ins).
std::span<const EmbeddedFile> page_scripts();

}  // namespace fl::config
