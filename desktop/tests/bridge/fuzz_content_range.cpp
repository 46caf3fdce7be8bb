// Arbitrary Content-Range values against the piece they are checked for: an accepted value
// names exactly that piece and no other, so a range elsewhere in the file is never written as
// the piece.
#include "bridge/download_framing.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    std::memcpy(&first, data, 8);
    std::memcpy(&length, data + 8, 8);
    first >>= 20;
    length = (length >> 20) + 1;
    const std::uint64_t last = first + length - 1;
    const std::string_view value{reinterpret_cast<const char*>(data + 16), size - 16};
    if (!fl::bridge::content_range_matches(value, first, last)) return 0;
    if (!value.starts_with("bytes ") && value.find("bytes ") == std::string_view::npos) std::abort();
    if (fl::bridge::content_range_matches(value, first + 1, last) || fl::bridge::content_range_matches(value, first, last + 1))
        std::abort();
    return 0;
}
