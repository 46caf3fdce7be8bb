#include "shell/tray_template.hpp"

namespace fl::shell {

namespace {

// Relative luminance of an sRGB pixel, 0..255, close enough for telling ground from stroke.
int luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return (2126 * r + 7152 * g + 722 * b) / 10000; }

constexpr int kStrokeLuminance = 160;

}  // namespace

std::vector<std::uint8_t> template_image(std::span<const std::uint8_t> rgba, InkColour ink) {
    if (rgba.size() % 4 != 0) return {};
    std::vector<std::uint8_t> out(rgba.size());
    for (std::size_t at = 0; at < rgba.size(); at += 4) {
        const bool stroke = luminance(rgba[at], rgba[at + 1], rgba[at + 2]) >= kStrokeLuminance;
        out[at] = ink.red;
        out[at + 1] = ink.green;
        out[at + 2] = ink.blue;
        out[at + 3] = stroke ? 0 : rgba[at + 3];
    }
    return out;
}

}  // namespace fl::shell
