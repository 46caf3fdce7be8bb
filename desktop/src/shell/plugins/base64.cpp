#include "shell/plugins/base64.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace fl::shell::plugins {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit group: body chunks are encoded with one look-up per one
// and a half input bytes instead of one per six bits.
constexpr auto kPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kAlphabet[i >> 6U], kAlphabet[i & 63U]};
    return pairs;
}();

std::uint32_t byte_at(const unsigned char* bytes, std::size_t i) { return static_cast<std::uint32_t>(bytes[i]); }

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    char* text = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() - bytes.size() % 3;
    for (std::size_t i = 0; i < whole; i += 3, text += 4) {
        const std::uint32_t group = byte_at(in, i) << 16U | byte_at(in, i + 1) << 8U | byte_at(in, i + 2);
        std::memcpy(text, kPairs[group >> 12U].data(), 2);
        std::memcpy(text + 2, kPairs[group & 0xFFFU].data(), 2);
    }
    if (const std::size_t left = bytes.size() - whole; left > 0) {
        const std::uint32_t group = byte_at(in, whole) << 16U | (left == 2 ? byte_at(in, whole + 1) << 8U : 0U);
        std::memcpy(text, kPairs[group >> 12U].data(), 2);
        text[2] = left == 2 ? kAlphabet[(group >> 6U) & 63U] : '=';
        text[3] = '=';
    }
    return out;
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::unexpected(std::string{"not base64 text"});
    std::string out(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return std::unexpected(std::string{"not base64 text"});
    // The decoder counts padding as zero bytes.
    std::size_t padding = 0;
    if (text.ends_with("==")) padding = 2;
    else if (text.ends_with('=')) padding = 1;
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

}  // namespace fl::shell::plugins
