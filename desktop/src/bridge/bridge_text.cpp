/*
 * Reads peer bytes as text: it repairs UTF-8, finds white space, splits words and folds ASCII
 * case. lossy_utf8 comes first for untrusted bytes, because the trimming and word functions take
 * sequence lengths from the lead byte without checking the rest. Trimming and splitting return
 * views into the caller's text, which must outlive them.
 */
#include "bridge/bridge_text.hpp"

#include <algorithm>
#include <cstdint>

namespace fl::bridge {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of bytes, or 0 when it is ill-formed; in
// that case *subpart is the length of its maximal ill-formed subpart (at least 1).
std::size_t well_formed_length(std::string_view bytes, std::size_t* subpart) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Reads the first byte unconditionally, so bytes must not be empty.
    const unsigned char lead = byte(0);
    *subpart = 1;
    if (lead < 0x80) return 1;
    std::size_t extra = 0;
    // The second byte has a narrower range after four leads: E0 and F0 would otherwise admit
    // overlong forms, ED surrogates, and F4 values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // range allowed for the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5 and above cannot start a sequence; *subpart
        // stays 1, so just that byte is replaced.
        return 0;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        // Input cut short: for E2 82 at the end, *subpart is already 2, so both bytes become one
        // replacement.
        if (k >= bytes.size()) return 0;
        const unsigned char next = byte(k);
        const bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits) return 0;
        *subpart = k + 1;
    }
    return extra + 1;
}

// Joins the payload bits of a sequence whose length is already known. E2 80 83 gives 0x2000 | 0 |
// 3, which is U+2003, a white-space character.
std::uint32_t decode_at(std::string_view text, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    switch (length) {
        case 1: return byte(0);
        case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

bool is_white_space(std::uint32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trusts the lead byte: a continuation byte would count as 2, hence the need for valid UTF-8.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Each pass removes at least one byte, so the loop ends. The output can outgrow the reserved size,
// as one bad byte becomes three.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        // Runs of ASCII are by far the common case in heads and paths.
        std::size_t ascii = 0;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        out.append(bytes.substr(0, ascii));
        bytes.remove_prefix(ascii);
        if (bytes.empty()) break;
        std::size_t subpart = 1;
        if (const std::size_t n = well_formed_length(bytes, &subpart); n > 0) {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            out.append(kReplacement);
            bytes.remove_prefix(subpart);
        }
    }
    return out;
}

std::size_t leading_space_length(std::string_view text) {
    if (text.empty()) return 0;
    const std::size_t n = sequence_length(static_cast<unsigned char>(text[0]));
    // A sequence running past the end is treated as no space, which keeps decode_at inside text.
    if (n > text.size()) return 0;
    return is_white_space(decode_at(text, n)) ? n : 0;
}

std::size_t trailing_space_length(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t start = text.size() - 1;
    // Step back over continuation bytes to the start of the last character.
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The character must be white space and also reach exactly to the end of text.
    return leading_space_length(text.substr(start)) == text.size() - start ? text.size() - start : 0;
}

std::string_view trim_unicode(std::string_view text) {
    // Text made up of white space alone is empty after this loop, and the next one then stops at
    // once.
    for (std::size_t n; (n = leading_space_length(text)) > 0;) text.remove_prefix(n);
    for (std::size_t n; (n = trailing_space_length(text)) > 0;) text.remove_suffix(n);
    return text;
}

// With max_words 2, "GET /a HTTP/1.1" gives "GET" and "/a"; the rest is not scanned. Blank text
// gives an empty list.
std::vector<std::string_view> leading_words(std::string_view text, std::size_t max_words) {
    std::vector<std::string_view> words;
    while (words.size() < max_words) {
        for (std::size_t n; (n = leading_space_length(text)) > 0;) text.remove_prefix(n);
        if (text.empty()) break;
        // Moves a whole character at a time so the space test never starts inside a sequence; the
        // min keeps end within text.
        std::size_t end = 0;
        while (end < text.size() && leading_space_length(text.substr(end)) == 0)
            end += std::min(sequence_length(static_cast<unsigned char>(text[end])), text.size() - end);
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return words;
}

std::string ascii_lower(std::string_view text) {
    std::string out{text};
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

bool contains_ascii_nocase(std::string_view haystack, std::string_view needle) {
    // An empty needle in an empty haystack is found at begin, which equals end, so needle.empty()
    // is needed to make it true.
    return std::ranges::search(haystack, needle, {}, lower, lower).begin() != haystack.end() || needle.empty();
}

}  // namespace fl::bridge
