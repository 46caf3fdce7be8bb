// Arbitrary mtime texts: no crash, no overflow; text that is not a finite number nor a full
// internet date-time gives no date.
#include "finder_item.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256) return 0;
    (void)fl::finder_extension::finderDate({reinterpret_cast<const char*>(data), size});
    return 0;
}
