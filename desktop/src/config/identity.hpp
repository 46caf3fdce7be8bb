#pragma once
// Who the application is: fixed when the program is built and never read from a file.
#include <cstdint>
#include <string_view>

namespace fl::config {

inline constexpr std::string_view product_name = "Ferry Lane";
inline constexpr std::string_view version_text = "1.0.1";
inline constexpr std::string_view identifier = "com.ferrylane.desktop";

struct SemanticVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    bool valid = false;
};

// "MAJOR.MINOR.PATCH" with plain decimal parts; anything else is not valid.
constexpr SemanticVersion parse_semantic_version(std::string_view text) {
    SemanticVersion out;
    std::uint32_t parts[3] = {0, 0, 0};
    int index = 0;
    bool digit_seen = false;
    for (char c : text) {
        if (c == '.') {
            if (!digit_seen || index == 2) return out;
            ++index;
            digit_seen = false;
        } else if (c >= '0' && c <= '9') {
            if (parts[index] > 100000000U) return out;
            parts[index] = parts[index] * 10U + static_cast<std::uint32_t>(c - '0');
            digit_seen = true;
        } else {
            return out;
        }
    }
    if (index != 2 || !digit_seen) return out;
    return SemanticVersion{parts[0], parts[1], parts[2], true};
}

struct PackageInfo {
    std::string_view name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

inline constexpr PackageInfo package_info{
    .name = "Ferry Lane",
    .version = parse_semantic_version(version_text),
    .authors = "Ferry Lane",
    .description = "Ferry Lane Desktop \u2014 watch folders, sync control, and AI caption tools",
    .package_name = "ferrylane-desktop",
};
// A version that does not parse must not make a program.
static_assert(package_info.version.valid, "the package version must be a semantic version");

// Settings of the application bundle, carried for packaging; nothing at run time reads them.
struct BundleSettings {
    std::string_view icons[5];
    std::string_view external_program;
    std::string_view minimum_system_version;
    bool hardened_runtime;
    std::uint32_t disk_image_window[2];
    std::uint32_t disk_image_app_position[2];
    std::uint32_t disk_image_applications_position[2];
    std::string_view linux_package_release;
    std::string_view ios_minimum_system_version;
    std::uint32_t android_minimum_sdk;
};

inline constexpr BundleSettings bundle_settings{
    .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"},
    .external_program = "binaries/camlink",
    .minimum_system_version = "10.13",
    .hardened_runtime = true,
    .disk_image_window = {660, 400},
    .disk_image_app_position = {180, 170},
    .disk_image_applications_position = {480, 170},
    .linux_package_release = "1",
    .ios_minimum_system_version = "15.0",
    .android_minimum_sdk = 24,
};

}  // namespace fl::config
