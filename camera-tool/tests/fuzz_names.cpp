// Camera-provided names become file names: whatever the bytes, the result must be one plain,
// valid UTF-8 name of at most 255 bytes, and so must every numbered variant of it.
#include "shot_names.hpp"

#include "platform/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
void require_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) std::abort();
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) std::abort();
    if (!fl::platform::is_valid_utf8(name)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    const std::string safe = fl::camlink::safe_file_name(text);
    require_plain_name(safe);
    const auto parts = fl::camlink::split_name(safe);
    require_plain_name(fl::camlink::fitted_name(parts.base, "-999", parts.extension));
    (void)fl::camlink::is_all_digits(text);
    (void)fl::camlink::is_video_name(text);
    return 0;
}
