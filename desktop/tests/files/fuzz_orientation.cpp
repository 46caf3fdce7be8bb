// The orientation walk over arbitrary bytes: it must never read outside them.
#include "files/exif_orientation.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes{reinterpret_cast<const char*>(data), size};
    fl::files::find_exif_orientations(bytes);
    fl::files::mark_upright(bytes);
    return 0;
}
