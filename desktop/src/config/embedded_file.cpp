/*
 * Looks up files compiled into the program, restores their bytes and names the content type to
 * serve them with. The functions share no state: a caller finds an entry by path, then asks for
 * its contents, and takes the type from the path alone.
 */
#include "config/embedded_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace fl::config {

// Binary search, so `files` must be sorted by path in ascending byte order; in an unsorted list an
// existing path can be missed.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
    if (it == files.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::string> file_contents(const EmbeddedFile& file) {
    if (file.stored == Stored::Plain) return std::string(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    // The recorded size is the whole output buffer: longer data makes uncompress fail, and shorter
    // data is caught by comparing `size` afterwards.
    std::string out(file.size, '\0');
    uLongf size = static_cast<uLongf>(file.size);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, file.bytes.data(), static_cast<uLong>(file.bytes.size())) !=
            Z_OK ||
        size != file.size)
        return std::nullopt;
    return out;
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
        {".webp", "image/webp"},
    }};
    // Only the text from the last dot counts, and case matters: "app.js.map" gives ".map", which
    // is unlisted and falls to the binary default.
    auto dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        auto ext = path.substr(dot);
        for (const auto& [suffix, type] : types)
            if (suffix == ext) return type;
    }
    return "application/octet-stream";
}

std::string_view media_type_of(std::string_view content_type) {
    // Without a semicolon find gives npos and substr keeps the whole text.
    auto type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return type;
}

}  // namespace fl::config
