/*
 * Decides which system version the program believes it runs on: a configured version comes first,
 * then FL_MACOS_VERSION, then the built-in default.
 */
#include "fileprovider/process_info.hpp"

#include <charconv>
#include <cstdlib>
#include <mutex>

namespace fl::fileprovider {
namespace {

std::mutex version_mutex;
std::optional<OperatingSystemVersion> configured_version;

}  // namespace

std::optional<OperatingSystemVersion> parse_operating_system_version(std::string_view text) {
    int parts[3] = {0, 0, 0};
    std::size_t count = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (count < 3) {
        const auto [next, error] = std::from_chars(at, end, parts[count]);
        if (error != std::errc() || next == at || parts[count] < 0) return std::nullopt;
        ++count;
        at = next;
        if (at == end) return OperatingSystemVersion{parts[0], parts[1], parts[2]};
        if (*at != '.') return std::nullopt;
        ++at;
    }
    return std::nullopt;
}

OperatingSystemVersion operating_system_version() {
    {
        std::lock_guard lock(version_mutex);
        if (configured_version) return *configured_version;
    }
    if (const char* text = std::getenv("FL_MACOS_VERSION")) {
        // Text that does not parse is passed over without an error, and the default applies.
        if (auto parsed = parse_operating_system_version(text)) return *parsed;
    }
    return default_operating_system_version;
}

bool is_operating_system_at_least(OperatingSystemVersion version) { return operating_system_version() >= version; }

void set_operating_system_version(std::optional<OperatingSystemVersion> version) {
    std::lock_guard lock(version_mutex);
    configured_version = version;
}

}  // namespace fl::fileprovider
