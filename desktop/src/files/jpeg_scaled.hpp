#pragma once
// Decodes a JPEG straight at a reduced size with libjpeg's DCT scaling: the smallest of 1/8 to
// 8/8 whose longer side still reaches the edge (the whole picture when it is already smaller).
// Only plain pictures qualify: grey or colour, no embedded colour profile, no warning from the
// decoder, at most 4096 × 4096 pixels once scaled; for anything else the answer is none and the
// caller takes its general path.
#include <optional>
#include <string_view>
#include <vector>

namespace fl::files {

struct ScaledPixels {
    int width = 0;
    int height = 0;
    int bands = 0;  // 1 grey, 3 RGB; rows of width × bands bytes, top to bottom
    std::vector<unsigned char> pixels;
};

// The eighths (1 to 8) at which a picture whose longer side is `longer` still covers `edge`.
int jpeg_scale_eighths(long long longer, unsigned edge);

std::optional<ScaledPixels> decode_jpeg_scaled(std::string_view jpeg, unsigned edge);

}  // namespace fl::files
