/*
 * Validates UTF-8 in one forward pass and cuts text at character boundaries. The validator skips
 * ASCII in words, then decodes each longer sequence to judge its code point.
 */
#include "platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace fl::platform {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Most text is ASCII: 8 bytes at a time while none has its high bit set.
        std::uint64_t word;
        if (i + sizeof word <= text.size()) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080U) == 0) {
                i += sizeof word;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        unsigned min = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            // The smallest code point that needs this length. C0 AF decodes to 0x2F, below 0x80,
            // and so is refused as overlong.
            min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        // Keeps the payload bits of the lead byte: 5, 4 or 3 for 1, 2 or 3 extra bytes. E2 82 AC
        // gives 0x2, then 0x82, then 0x20AC.
        unsigned code = lead & (0x3Fu >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // The text is longer than max_bytes here, so text[end] exists. For a two-byte character and a
    // limit of 1, end steps back to 0.
    std::size_t end = max_bytes;
    // Step back over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace fl::platform
