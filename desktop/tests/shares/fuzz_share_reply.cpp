// The storage server's reply head and body reach these readers unchecked: the first byte picks
// how the rest is split into a Content-Type value and a body. A decoded body is always UTF-8.
#include "shares/reply_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    const std::string_view input{reinterpret_cast<const char*>(data) + 1, size - 1};
    const std::size_t split = data[0] % (input.size() + 1);
    const std::string_view content_type = input.substr(0, split);
    const auto charset = fl::shares::content_charset(content_type);
    (void)fl::shares::plain_header_value(content_type);
    const auto body = fl::shares::decode_body(input.substr(split), charset);
    if (body && !is_utf8(*body)) std::abort();
    return 0;
}
