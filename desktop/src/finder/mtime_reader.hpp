#pragma once
// The modification time of a listed item as Unix seconds. Storage gives it as seconds or
// milliseconds in digits, or as ISO-8601 text; the reader takes outside text and never fails
// on it beyond answering none.
#include <cstdint>
#include <optional>
#include <string_view>

namespace fl::finder {

// Digits with one optional sign: seconds, or milliseconds (truncated to seconds) when above
// 10,000,000,000. Else "YYYY-MM-DDTHH:MM:SS", an optional "." and fraction (ignored), then
// nothing, "Z" or "+hh:mm" / "-hh:mm" (subtracted to reach UTC). Anything else is none.
std::optional<std::int64_t> read_mtime_seconds(std::string_view text);

}  // namespace fl::finder
