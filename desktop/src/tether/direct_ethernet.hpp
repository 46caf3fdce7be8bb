#pragma once
// The direct Ethernet link to a camera: gives the chosen Ethernet port's network service the
// fixed address 192.168.188.201/24 with no router and IPv6 off, and removes the port's default
// route, so that the Mac's other connections keep the internet. When the plain networksetup call
// is refused, one script runs with administrator rights through osascript (the system asks for
// the password). The settings stay after the session: a later start finds them set and asks
// nothing. Every outside program gets an argument vector; only the administrator script is a
// shell line, and every word in it is quoted.
#include "platform/process_runner.hpp"
#include "tether/tether_state.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::tether {

inline constexpr std::string_view kDirectHostAddress = "192.168.188.201";
inline constexpr std::string_view kDirectSubnetMask = "255.255.255.0";
inline constexpr std::string_view kDirectCameraAddress = "192.168.188.202";
inline constexpr Ipv4Bytes kDirectHostBytes{192, 168, 188, 201};
inline constexpr Ipv4Bytes kDirectCameraBytes{192, 168, 188, 202};

struct DirectLink {
    std::string device;  // the port's BSD name: the address wait and the route scope use it
    Ipv4Bytes host_address = kDirectHostBytes;
    Ipv4Bytes camera_address = kDirectCameraBytes;
};

// The word inside single quotes, each "'" written as "'\''"; the empty word gives "''".
std::string shell_quote(std::string_view word);

// networksetup with 2 to 5 arguments, no shell; the trimmed standard output, or failure when
// it cannot start or exits non-zero.
std::expected<std::string, std::string> run_networksetup(platform::ProcessRunner& runner,
                                                         std::vector<std::string> arguments);

// Runs one shell command line with administrator rights through osascript.
std::expected<std::string, std::string> run_admin_shell(platform::ProcessRunner& runner, std::string_view command_line);

// `route delete default -ifscope DEVICE`, once more through the administrator shell when the
// plain run is refused for lack of permission. Never fails.
void delete_scoped_default_route(platform::ProcessRunner& runner, const std::string& device);

// The current address and router from `networksetup -getinfo` output ("none" and empty ignored).
struct ServiceAddressing {
    std::optional<std::string> address;
    std::optional<std::string> router;
};
ServiceAddressing parse_service_info(std::string_view text);

// The whole set-up for the optional port name (service or device name); a user-facing text on
// failure. Nothing it changed is undone when it fails.
std::expected<DirectLink, std::string> setup_direct_ethernet(platform::ProcessRunner& runner,
                                                             const std::optional<std::string>& ethernet_service);

}  // namespace fl::tether
