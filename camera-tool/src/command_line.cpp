#include "command_line.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace fl::camlink {

std::optional<std::chrono::system_clock::time_point> parse_start_seconds(std::string_view text) {
    double seconds = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, seconds, std::chars_format::general);
    // from_chars takes no blanks and no '+', so only a whole-text match is a number here.
    if (error != std::errc{} || rest != end || !std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    // Past the year 2262 the clock's nanoseconds overflow; no session starts that late.
    seconds = std::min(seconds, 9.0e9);
    // Whole seconds and the fraction apart, so that the fraction keeps its precision.
    const double whole = std::floor(seconds);
    const auto fraction = std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds - whole));
    return std::chrono::system_clock::time_point{std::chrono::seconds{static_cast<std::int64_t>(whole)} + fraction};
}

std::optional<CommandLine> parse_command_line(std::span<const std::string_view> args) {
    if (args.empty()) return std::nullopt;
    CommandLine line;
    std::error_code error;
    line.folder = std::filesystem::absolute(std::filesystem::path(args[0]), error);
    if (error) line.folder = std::filesystem::path(args[0]);
    if (args.size() > 1 && args[1] == "delete") line.delete_from_card = DeleteFromCard::Yes;
    if (args.size() > 2) line.started = parse_start_seconds(args[2]);
    return line;
}

}  // namespace fl::camlink
