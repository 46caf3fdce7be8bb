#pragma once
// The Mac's network ports, as the tether setup screen, the tether status and the direct
// Ethernet set-up see them. The system tools (networksetup, ifconfig, ipconfig) are run by name
// through the search path; their text is read by the pure parsers below, which rely only on the
// line prefixes and words named here. Nothing fails: a tool that fails gives a shorter list, a
// null address or an inactive link.
#include "platform/process_runner.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fl::tether {

enum class InterfaceKind { Wifi, Ethernet, Other };

struct TetherInterface {
    std::string device;        // the BSD device name
    std::string service_name;  // the hardware port name; the device for fallback records
    InterfaceKind kind = InterfaceKind::Other;
    std::optional<std::string> ipv4;  // as the tools print it
    bool link_active = false;
};

// {device, serviceName, kind, ipv4, linkActive}, keys in that order.
nlohmann::ordered_json to_json(const TetherInterface& port);
nlohmann::ordered_json to_json(const std::vector<TetherInterface>& ports);
std::string_view kind_name(InterfaceKind kind);

// A (hardware port name, device) pair of the port list.
using PortPair = std::pair<std::string, std::string>;

// Pairs from `networksetup -listallhardwareports`: "Hardware Port: " (tested on the untrimmed
// line) sets the pending name, a following "Device: " line completes the pair.
std::vector<PortPair> parse_hardware_ports(std::string_view text);

// Pairs (word, word) for every word of `ifconfig -l` that starts with "en".
std::vector<PortPair> parse_interface_list(std::string_view text);

// True for devices that are never a camera port (loopback, tunnels, bridges, virtual links).
bool is_filtered_device(std::string_view device);

// The kind by the port name (first matching rule), or none when the pair is dropped.
std::optional<InterfaceKind> classify_port(std::string_view port_name, std::string_view device);

// The first "inet " line's address of `ifconfig DEVICE` output that is not 127.0.0.1.
std::optional<std::string> parse_inet_address(std::string_view ifconfig_output);

// True when a line of `ifconfig DEVICE` output, trimmed, is exactly "status: active".
bool parse_link_active(std::string_view ifconfig_output);

// The IPv4 address of a device: `ipconfig getifaddr`, else the `ifconfig` fallback.
std::optional<std::string> interface_ipv4(platform::ProcessRunner& runner, const std::string& device);

// Every usable port, in the order found; fresh on every call.
std::vector<TetherInterface> discover_tether_interfaces(platform::ProcessRunner& runner);

}  // namespace fl::tether
