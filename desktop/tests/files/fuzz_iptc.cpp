// The IPTC block comes straight out of a photo: the walker must stay inside it whatever the
// lengths say.
#include "files/iptc_charset.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)fl::files::judge_iptc_charset({reinterpret_cast<const char*>(data), size});
    return 0;
}
