/*
 * Writes the length line of a chunk and checks a Content-Range value strictly, refusing whatever
 * does not parse in full.
 */
#include "bridge/download_framing.hpp"

#include <charconv>

#include <fmt/format.h>

namespace fl::bridge {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A whole run of decimal digits that fits 64 bits; none for anything else.
bool read_number(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    // The digits are checked already, so what can still fail is overflow: 18446744073709551616 is
    // one too many.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// A size of 4096 gives "1000" and CR LF; a size of 0 would read as the end of the body.
std::string chunk_prefix(std::uint64_t size) { return fmt::format("{:x}\r\n", size); }

bool content_range_matches(std::string_view value, std::uint64_t first, std::uint64_t last) {
    value = trimmed(value);
    constexpr std::string_view unit = "bytes ";
    if (!value.starts_with(unit)) return false;
    value.remove_prefix(unit.size());
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    if (!read_number(value.substr(0, dash), from) || !read_number(value.substr(dash + 1, slash - dash - 1), to))
        return false;
    if (from != first || to != last) return false;
    const std::string_view total = value.substr(slash + 1);
    if (total == "*") return true;
    std::uint64_t size = 0;
    // Offsets count from 0, so "bytes 0-99/100" passes with last 99, while a total of 99 would not
    // contain that byte.
    return read_number(total, size) && size > last;
}

}  // namespace fl::bridge
