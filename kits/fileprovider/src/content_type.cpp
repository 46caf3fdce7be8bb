#include "fileprovider/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace fl::fileprovider {

namespace {

// The extensions the system knows, with the types it gives them; every one is data.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kKnownTypes{{
    {"jpg", "public.jpeg"},       {"jpeg", "public.jpeg"},     {"png", "public.png"},
    {"heic", "public.heic"},      {"heif", "public.heif"},     {"tif", "public.tiff"},
    {"tiff", "public.tiff"},      {"gif", "com.compuserve.gif"}, {"txt", "public.plain-text"},
    {"pdf", "com.adobe.pdf"},     {"json", "public.json"},     {"xml", "public.xml"},
    {"xmp", "com.adobe.xmp"},     {"mov", "com.apple.quicktime-movie"}, {"mp4", "public.mpeg-4"},
    {"zip", "public.zip-archive"}, {"csv", "public.comma-separated-values-text"},
    {"html", "public.html"},      {"dng", "com.adobe.raw-image"}, {"cr2", "com.canon.cr2-raw-image"},
    {"nef", "com.nikon.raw-image"}, {"arw", "com.sony.arw-raw-image"}, {"mp3", "public.mp3"},
    {"webp", "org.webmproject.webp"},
}};

}  // namespace

ContentType ContentType::from_extension(std::string_view extension) {
    std::string lower{extension};
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kKnownTypes)
        if (known == lower) return {std::string{type}};
    return {};
}

bool ContentType::conforms_to_folder() const {
    // The folder's own kinds; a package ("com.apple.package") is a directory but not a folder.
    return identifier == "public.folder" || identifier == "public.volume" || identifier == "com.apple.mount-point";
}

}  // namespace fl::fileprovider
