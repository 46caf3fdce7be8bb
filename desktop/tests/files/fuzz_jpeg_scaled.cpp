// The scaled decode over arbitrary bytes: libjpeg's errors must come back as none, never end
// the process or leave the decoder's memory behind.
#include "files/jpeg_scaled.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view bytes{reinterpret_cast<const char*>(data), size};
    (void)fl::files::decode_jpeg_scaled(bytes, 320);
    return 0;
}
