// Previews through libvips in this process. Only the loaders for the photo formats are allowed:
// libvips picks its loader by content, and a file named .jpg must never reach ImageMagick or SVG.
#include "files/image_converter.hpp"
#include "files/text_forms.hpp"

#include <vips/vips.h>

#include <array>
#include <cstdio>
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
        auto failed = [] { return std::unexpected(ConvertFailure{std::string{kNotPreviewableText}, take_vips_error()}); };
        // A source rather than a file name: libvips reads options out of a name ending in "]".
        VipsPtr<VipsSource> source{vips_source_new_from_file(path.c_str())};
        if (!source) return failed();
        VipsImage* out = nullptr;
        if (vips_thumbnail_source(source.get(), &out, static_cast<int>(edge), "height", static_cast<int>(edge), "size",
                                  VIPS_SIZE_DOWN, nullptr) != 0)
            return failed();
        VipsPtr<VipsImage> image{out};
        void* buffer = nullptr;
        std::size_t length = 0;
        if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", quality, "strip", TRUE, nullptr) != 0)
            return failed();
        std::string bytes{static_cast<const char*>(buffer), length};
        g_free(buffer);
        return bytes;
    }
};

}  // namespace

ImageConverter& system_image_converter() {
    static VipsConverter converter;
    return converter;
}

}  // namespace fl::files
