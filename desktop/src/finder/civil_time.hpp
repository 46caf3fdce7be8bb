#pragma once
// Calendar arithmetic without the C library's time zone state.
#include <cstdint>
#include <optional>

namespace fl::finder {

// A calendar date-time in UTC (proleptic Gregorian) as Unix seconds. A leap second is
// accepted and the day is not checked against the month (31 April is 1 May).
std::optional<std::int64_t> civil_to_unix(std::int64_t year, unsigned month, unsigned day, unsigned hour,
                                          unsigned minute, unsigned second);

}  // namespace fl::finder
