#pragma once
// Photos for the preview and HEIF suites, made at test time with the vips and heif-enc tools,
// and a private TMPDIR so the cache and temporary files of each test can be inspected.
#include "files/exiftool.hpp"
#include "files_fixture.hpp"
#include "support/temp_folder.hpp"

#include <vips/vips.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fl::files::testing {

// A 64×48 picture whose red rises left to right and green top to bottom, so every rotation and
// flip of it looks different.
inline std::filesystem::path make_upright(const std::filesystem::path& folder, std::string_view name = "up.jpg") {
    const auto xy = (folder / "xy.v").string(), lin = (folder / "lin.v").string(), c = (folder / "c.v").string();
    run_program({"vips", "xyz", xy, "64", "48"});
    run_program({"vips", "linear", xy, lin, "4 5", "0 0"});
    run_program({"vips", "cast", lin, c, "uchar"});
    const auto out = folder / name;
    run_program({"vips", "bandjoin_const", c, out.string() + "[Q=95]", "0"});
    return out;
}

// The picture's pixels squeezed to 16×16, ignoring any orientation tag.
inline std::vector<unsigned char> tiny_pixels(std::string_view jpeg) {
    VipsImage* out = nullptr;
    EXPECT_EQ(vips_thumbnail_buffer(const_cast<char*>(jpeg.data()), jpeg.size(), &out, 16, "height", 16, "size",
                                    VIPS_SIZE_FORCE, "no_rotate", TRUE, nullptr),
              0)
        << vips_error_buffer();
    if (out == nullptr) return {};
    std::size_t size = 0;
    auto* memory = static_cast<unsigned char*>(vips_image_write_to_memory(out, &size));
    std::vector<unsigned char> pixels{memory, memory + size};
    g_free(memory);
    g_object_unref(out);
    return pixels;
}

// The mean difference per sample of two same-sized pixel runs.
inline double pixel_distance(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

inline std::pair<int, int> picture_size(std::string_view jpeg) {
    VipsImage* image = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
    if (image == nullptr) return {0, 0};
    const std::pair size{vips_image_get_width(image), vips_image_get_height(image)};
    g_object_unref(image);
    return size;
}

// TMPDIR pointed at a fresh folder for the test's life.
struct ScopedTmpdir {
    fl::testing::TempFolder folder{"fl-photo-tmp-"};
    std::string old = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ScopedTmpdir() { ::setenv("TMPDIR", folder.path().c_str(), 1); }
    ~ScopedTmpdir() {
        if (old.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", old.c_str(), 1);
    }
    // Everything left in the user's temporary folder, other than the named subfolders.
    std::vector<std::string> leftovers(std::initializer_list<std::string_view> keep = {}) const {
        std::vector<std::string> names;
        const auto user = folder.path() / ("ferrylane-" + std::to_string(::getuid()));
        if (!std::filesystem::exists(user)) return names;
        for (const auto& entry : std::filesystem::directory_iterator{user}) {
            const auto name = entry.path().filename().string();
            if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
        }
        return names;
    }
};

}  // namespace fl::files::testing
