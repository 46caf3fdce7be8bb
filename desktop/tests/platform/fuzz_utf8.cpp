// The UTF-8 checks run on bytes from files, peers and cameras: they must never read past the
// input, and a valid text's prefixes must stay valid.
#include "platform/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    if (!fl::platform::is_valid_utf8(text)) return 0;
    for (std::size_t cut = 0; cut <= size; ++cut)
        if (!fl::platform::is_valid_utf8(fl::platform::utf8_prefix(text, cut))) std::abort();
    return 0;
}
