#include "shell/plugins/base64.hpp"

#include <openssl/evp.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// Twelve bytes to sixteen characters per step, in vector registers: a large body chunk is
// encoded several times faster than by the table. Reads sixteen bytes, so it stops while that
// many are left; the rest goes through the table. The count of bytes it encoded.
__attribute__((target("ssse3"))) std::size_t encode_wide(const unsigned char* in, std::size_t size, char* text) {
    std::size_t done = 0;
    for (; done + 16 <= size; done += 12, text += 16) {
        __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        // Each three bytes a, b, c become the 32-bit lane b a c b, so that both multiplies
        // below can move two of its four 6-bit values into place at once.
        group = _mm_shuffle_epi8(group, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
        const __m128i high = _mm_mulhi_epu16(_mm_and_si128(group, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(group, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
        const __m128i values = _mm_or_si128(high, low);
        // The offset from each 6-bit value to its character, picked by the value's range:
        // 0-25 'A', 26-51 'a', 52-61 '0', 62 '+', 63 '/'.
        __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
        const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                              '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
        const __m128i characters = _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text), characters);
    }
    return done;
}

std::size_t encode_fast(const unsigned char* in, std::size_t size, char* text) {
    static const bool wide = __builtin_cpu_supports("ssse3");
    return wide ? encode_wide(in, size, text) : 0;
}
#else
std::size_t encode_fast(const unsigned char*, std::size_t, char*) { return 0; }
#endif

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t fast = encode_fast(in, bytes.size(), out.data());
    char* text = out.data() + fast / 3 * 4;
    const std::size_t whole = bytes.size() - bytes.size() % 3;
    for (std::size_t i = fast; i < whole; i += 3, text += 4) {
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
