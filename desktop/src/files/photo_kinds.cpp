/*
 * Sorts photos into raw and HEIF by the lower-cased extension of the path alone, without touching
 * the disk, so a missing or misnamed file is judged just the same.
 */
#include "files/photo_kinds.hpp"

#include "files/file_basics.hpp"

#include <algorithm>
#include <array>

namespace fl::files {

std::optional<std::string> photo_extension(std::string_view path) {
    // Cutting off the folders first keeps their dots out of it: "/a.b/c" has no extension.
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A trailing dot passes this test: "photo." gives an empty extension rather than none, and
    // that matches neither kind.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
    return lower_ascii(std::string{name.substr(dot + 1)});
}

bool is_raw_photo_path(std::string_view path) {
    static constexpr std::array<std::string_view, 20> kRaw{"nef", "nrw", "cr2", "cr3", "arw", "srf", "sr2",
                                                           "raf", "orf", "rw2", "dng", "pef", "srw", "3fr",
                                                           "iiq", "mef", "raw", "rwl", "erf", "fff"};
    const auto extension = photo_extension(path);
    return extension && extension->size() == 3 && std::ranges::find(kRaw, *extension) != kRaw.end();
}

bool is_heif_path(std::string_view path) {
    const auto extension = photo_extension(path);
    return extension && (*extension == "hif" || *extension == "heic" || *extension == "heif");
}

}  // namespace fl::files
