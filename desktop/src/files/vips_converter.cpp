// Previews through libvips in this process. Only the loaders for the photo formats are allowed:
// libvips picks its loader by content, and a file named .jpg must never reach ImageMagick or SVG.
#include "files/exif_orientation.hpp"
#include "files/image_converter.hpp"
#include "files/jpeg_scaled.hpp"
#include "files/photo_temp.hpp"
#include "files/text_forms.hpp"

#include <vips/vips.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

namespace fl::files {

namespace {

constexpr std::array<const char*, 6> kAllowedLoaders{"VipsForeignLoadJpeg", "VipsForeignLoadPng",
                                                     "VipsForeignLoadWebp", "VipsForeignLoadNsgif",
                                                     "VipsForeignLoadTiff", "VipsForeignLoadHeif"};

void start_vips() {
    static std::once_flag started;
    std::call_once(started, [] {
        if (VIPS_INIT("ferrylane-desktop") != 0) std::fprintf(stderr, "[files] libvips did not start\n");
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char* loader : kAllowedLoaders) vips_operation_block_set(loader, FALSE);
        // Previews are one-off pipelines and the page asks for up to four at once: a small
        // operation cache and one worker thread per picture keep memory flat and let four
        // previews share the cores (measured: 3.6 times the throughput of one at a time).
        vips_cache_set_max(8);
        vips_cache_set_max_mem(16 * 1024 * 1024);
        vips_cache_set_max_files(4);
        vips_concurrency_set(1);
    });
}

struct ObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using VipsPtr = std::unique_ptr<T, ObjectRelease>;

std::string take_vips_error() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    return text;
}

bool starts_as_jpeg(const std::filesystem::path& path) {
    std::ifstream file{path, std::ios::binary};
    char head[3] = {};
    return file.read(head, sizeof head) && std::string_view{head, sizeof head} == "\xFF\xD8\xFF";
}

// The one orientation every tag of the picture agrees on (1 without a tag); none when they
// differ or name no orientation, which the general loader then settles.
std::optional<int> agreed_orientation(std::string_view jpeg) {
    const auto tags = find_exif_orientations(jpeg);
    if (tags.empty()) return 1;
    for (const auto& tag : tags)
        if (tag.value != tags.front().value) return std::nullopt;
    if (tags.front().value < 1 || tags.front().value > 8) return std::nullopt;
    return tags.front().value;
}

std::expected<std::string, ConvertFailure> save_jpeg(VipsImage* image, int quality) {
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_jpegsave_buffer(image, &buffer, &length, "Q", quality, "strip", TRUE, nullptr) != 0)
        return std::unexpected(ConvertFailure{std::string{kNotPreviewableText}, take_vips_error()});
    std::string bytes{static_cast<const char*>(buffer), length};
    g_free(buffer);
    return bytes;
}

// A JPEG decoded by libjpeg at the smallest DCT scale that covers the edge, so that only the
// last small resize runs in libvips: the shrink on load libvips itself does stops at a quarter
// to leave its resize room, and so decodes four to sixteen times the pixels. None for pictures
// the plain decode does not take.
std::optional<std::expected<std::string, ConvertFailure>> scaled_jpeg(const std::filesystem::path& path,
                                                                      unsigned edge, int quality) {
    if (!starts_as_jpeg(path)) return std::nullopt;
    const auto bytes = read_whole_file(path);
    if (!bytes) return std::nullopt;
    const auto orientation = agreed_orientation(*bytes);
    if (!orientation) return std::nullopt;
    auto decoded = decode_jpeg_scaled(*bytes, edge);
    if (!decoded) return std::nullopt;
    VipsPtr<VipsImage> memory{vips_image_new_from_memory(decoded->pixels.data(), decoded->pixels.size(), decoded->width,
                                                         decoded->height, decoded->bands, VIPS_FORMAT_UCHAR)};
    if (!memory) {
        vips_error_clear();
        return std::nullopt;
    }
    memory->Type = decoded->bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    vips_image_set_int(memory.get(), VIPS_META_ORIENTATION, *orientation);
    VipsImage* out = nullptr;
    if (vips_thumbnail_image(memory.get(), &out, static_cast<int>(edge), "height", static_cast<int>(edge), "size",
                             VIPS_SIZE_DOWN, nullptr) != 0)
        return std::unexpected(ConvertFailure{std::string{kNotPreviewableText}, take_vips_error()});
    VipsPtr<VipsImage> image{out};
    return save_jpeg(image.get(), quality);
}

class VipsConverter final : public ImageConverter {
public:
    VipsConverter() { start_vips(); }
    std::string_view name() const override { return "libvips"; }

    std::optional<std::string> thumbnail(const std::filesystem::path& source, unsigned edge) override {
        auto made = convert(source, edge, 90);
        if (!made) return std::nullopt;
        return std::move(*made);
    }

    std::expected<std::string, ConvertFailure> jpeg_preview(const std::filesystem::path& source, unsigned edge,
                                                            int quality) override {
        return convert(source, edge, quality);
    }

private:
    static std::expected<std::string, ConvertFailure> convert(const std::filesystem::path& path, unsigned edge,
                                                              int quality) {
        if (auto quick = scaled_jpeg(path, edge, quality)) return std::move(*quick);
        auto failed = [] { return std::unexpected(ConvertFailure{std::string{kNotPreviewableText}, take_vips_error()}); };
        // A source rather than a file name: libvips reads options out of a name ending in "]".
        VipsPtr<VipsSource> source{vips_source_new_from_file(path.c_str())};
        if (!source) return failed();
        VipsImage* out = nullptr;
        if (vips_thumbnail_source(source.get(), &out, static_cast<int>(edge), "height", static_cast<int>(edge), "size",
                                  VIPS_SIZE_DOWN, nullptr) != 0)
            return failed();
        VipsPtr<VipsImage> image{out};
        return save_jpeg(image.get(), quality);
    }
};

}  // namespace

ImageConverter& system_image_converter() {
    static VipsConverter converter;
    return converter;
}

}  // namespace fl::files
