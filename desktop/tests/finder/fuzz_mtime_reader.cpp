// Arbitrary text through the listing-time reader: it never fails, and what it reads back from
// digits is stable under its own rule (a value it gives never exceeds what the digits say).
#include "finder/mtime_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input{reinterpret_cast<const char*>(data), size};
    const auto seconds = fl::finder::read_mtime_seconds(input);
    if (!seconds) return 0;
    // Seconds read back as themselves once they are at most the milliseconds limit.
    if (*seconds >= 0 && *seconds <= 10'000'000'000 && fl::finder::read_mtime_seconds(std::to_string(*seconds)) != seconds)
        std::abort();
    return 0;
}
