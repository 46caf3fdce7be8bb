#pragma once
// A tray icon drawn as a template image: one colour, the shape carried by alpha alone, so that
// the icon follows the menu bar's appearance the way the system draws template images.
#include <cstdint>
#include <span>
#include <vector>

namespace fl::shell {

struct InkColour {
    std::uint8_t red = 0, green = 0, blue = 0;
};

// The template of an RGBA image (4 bytes a pixel): its dark parts keep their alpha, its light
// parts (the strokes drawn on a dark ground) become holes, and every pixel takes the ink. An
// input whose size is not a multiple of 4 yields an empty image.
std::vector<std::uint8_t> template_image(std::span<const std::uint8_t> rgba, InkColour ink);

}  // namespace fl::shell
