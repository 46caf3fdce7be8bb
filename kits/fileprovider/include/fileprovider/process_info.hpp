#pragma once
// The macOS version the process believes it runs on. There is no macOS here, so the version is
// configured: set_operating_system_version() in the process, else the environment variable
// FL_MACOS_VERSION ("13", "12.6" or "14.2.1", read at every call), else 14.0.0.
#include <compare>
#include <optional>
#include <string_view>

namespace fl::fileprovider {

struct OperatingSystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    auto operator<=>(const OperatingSystemVersion&) const = default;
};

inline constexpr OperatingSystemVersion default_operating_system_version{14, 0, 0};

OperatingSystemVersion operating_system_version();
bool is_operating_system_at_least(OperatingSystemVersion version);

// nullopt goes back to the environment variable and the default.
void set_operating_system_version(std::optional<OperatingSystemVersion> version);

// "major[.minor[.patch]]" with decimal numbers; anything else is none.
std::optional<OperatingSystemVersion> parse_operating_system_version(std::string_view text);

}  // namespace fl::fileprovider
