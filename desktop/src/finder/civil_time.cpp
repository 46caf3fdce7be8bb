#include "finder/civil_time.hpp"

namespace fl::finder {

std::optional<std::int64_t> civil_to_unix(std::int64_t year, unsigned month, unsigned day, unsigned hour,
                                          unsigned minute, unsigned second) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // Years that far out are no calendar date any listing gives; refusing them keeps the sums
    // below inside 64 bits.
    if (year < -1'000'000'000 || year > 1'000'000'000) return std::nullopt;
    const bool early = month <= 2;  // the year counts from 1 March
    const std::int64_t y = early ? year - 1 : year;
    const std::int64_t m = static_cast<std::int64_t>(month) + (early ? 12 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - 400 * era;
    const std::int64_t days =
        365 * y + yoe / 4 - yoe / 100 + 97 * era + (153 * m - 457) / 5 + static_cast<std::int64_t>(day) - 1;
    const auto time_of_day = static_cast<std::int64_t>(hour * 3600 + minute * 60 + second);
    return days * 86400 + time_of_day - 62'162'035'200;
}

}  // namespace fl::finder
