/*
 * Turns the text of a modification time into Unix seconds, or none when it fits neither accepted
 * form. The text is tried as a signed count first and as ISO-8601 second; there the fields are
 * checked, converted as if they were UTC and then corrected by the zone offset. The helpers share
 * no state and report failure as an empty optional.
 */
#include "finder/mtime_reader.hpp"

#include "finder/civil_time.hpp"

#include <charconv>

namespace fl::finder {

namespace {

constexpr std::int64_t kMillisAbove = 10'000'000'000;

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::int64_t> read_count(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The digit check also stops a second sign, which from_chars would take itself: "+-5" would
    // otherwise read as -5.
    if (!all_digits(text)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits gives a range error and so none, not a wrapped value.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (negative) value = -value;
    // 1700000000123 becomes 1700000000, while 10000000000 itself stays as seconds; a negative
    // count is not above the limit and so is not divided.
    return value > kMillisAbove ? value / 1000 : value;
}

// A fixed-width field of digits at offset.
std::optional<unsigned> field(std::string_view text, std::size_t offset, std::size_t width) {
    // substr throws when offset is past the end, so the callers check the length of text first.
    const std::string_view digits = text.substr(offset, width);
    if (digits.size() != width || !all_digits(digits)) return std::nullopt;
    unsigned value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// "" or "Z": 0; "+hh:mm" / "-hh:mm": the offset in seconds east of UTC.
std::optional<std::int64_t> zone_offset(std::string_view zone) {
    if (zone.empty() || zone == "Z") return 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto hours = field(zone, 1, 2);
    const auto minutes = field(zone, 4, 2);
    if (!hours || !minutes) return std::nullopt;
    const std::int64_t seconds = static_cast<std::int64_t>(*hours) * 3600 + static_cast<std::int64_t>(*minutes) * 60;
    return zone[0] == '-' ? -seconds : seconds;
}

std::optional<std::int64_t> read_iso(std::string_view text) {
    if (text.size() < 19 || text[4] != '-' || text[10] != 'T') return std::nullopt;
    if (text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const auto year = field(text, 0, 4);
    const auto month = field(text, 5, 2);
    const auto day = field(text, 8, 2);
    const auto hour = field(text, 11, 2);
    const auto minute = field(text, 14, 2);
    const auto second = field(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::string_view rest = text.substr(19);
    if (rest.starts_with('.')) {
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        // A bare "." is refused; for ".250Z" digits is 4, the point included, which leaves "Z" for
        // zone_offset.
        if (digits == 1) return std::nullopt;
        rest.remove_prefix(digits);
    }
    const auto offset = zone_offset(rest);
    if (!offset) return std::nullopt;
    const auto utc = civil_to_unix(*year, *month, *day, *hour, *minute, *second);
    if (!utc) return std::nullopt;
    // For 12:00:00+02:00 the offset is 7200, so the result is 10:00:00 UTC; a negative offset
    // moves the time later.
    return *utc - *offset;
}

}  // namespace

std::optional<std::int64_t> read_mtime_seconds(std::string_view text) {
    if (auto count = read_count(text)) return count;
    return read_iso(text);
}

}  // namespace fl::finder
