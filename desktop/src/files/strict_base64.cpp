/*
 * Decodes Base64 four characters at a time, collecting 24 bits per group and emitting three bytes,
 * or fewer when the last group is padded. The first fault ends the decoding, and no partial output
 * is returned.
 */
#include "files/strict_base64.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace fl::files {

namespace {

constexpr std::uint8_t kInvalid = 0xFF;

// Indexed by the unsigned byte. '=' stays kInvalid, so padding is rejected wherever the group loop
// does not count it as such.
constexpr auto kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kInvalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}();

std::string bad_character(std::size_t offset) { return fmt::format("invalid character at offset {}", offset); }

}  // namespace

std::expected<std::string, std::string> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(fmt::format("length {} is not a multiple of 4", text.size()));
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        std::size_t padding = 0;
        // "AB=C" does not end in '=', so padding stays 0 and the '=' is reported at offset 2.
        if (last && text[group + 3] == '=') padding = text[group + 2] == '=' ? 2 : 1;
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4 - padding; ++i) {
            const auto value = kValues[static_cast<unsigned char>(text[group + i])];
            if (value == kInvalid) return std::unexpected(bad_character(group + i));
            bits = bits << 6U | value;
        }
        // Shifts a short group into the full 24-bit position: "TWE=" becomes 0x4D6100 and yields
        // "Ma", while "TWF=" becomes 0x4D6140 and is refused for its leftover bits.
        bits <<= 6U * padding;
        // Bits that padding leaves unused must be zero, so each byte string has one text.
        if ((padding == 1 && (bits & 0xFFU) != 0) || (padding == 2 && (bits & 0xFFFFU) != 0))
            return std::unexpected(fmt::format("non-canonical padding bits at offset {}", group));
        out += static_cast<char>(bits >> 16U & 0xFFU);
        if (padding < 2) out += static_cast<char>(bits >> 8U & 0xFFU);
        if (padding < 1) out += static_cast<char>(bits & 0xFFU);
    }
    return out;
}

}  // namespace fl::files
