#pragma once
// The picture conversions the photo code needs, behind one interface: a quick thumbnail that
// may fail without a word (the Mac's ImageIO), and a JPEG preview that says why it failed (the
// Mac's sips). Both answer an upright JPEG whose longer side is at most the edge; neither ever
// enlarges a picture.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace fl::files {

inline constexpr std::string_view kPreviewToolMissingText = "This Mac could not make a preview of that photo.";
inline constexpr std::string_view kNotPreviewableText = "This photo cannot be previewed.";

struct ConvertFailure {
    std::string text;     // the user's text ("This photo cannot be previewed.")
    std::string details;  // what the converter itself said, when anything
    bool not_found = false;  // the converter program is not installed
};

class ImageConverter {
public:
    virtual ~ImageConverter() = default;
    // The name that failure texts give the converter ("sips", "libvips").
    virtual std::string_view name() const = 0;
    virtual std::optional<std::string> thumbnail(const std::filesystem::path& source, unsigned edge) = 0;
    virtual std::expected<std::string, ConvertFailure> jpeg_preview(const std::filesystem::path& source, unsigned edge,
                                                                    int quality) = 0;
};

// This build's converter, shared by the whole process.
ImageConverter& system_image_converter();

}  // namespace fl::files
