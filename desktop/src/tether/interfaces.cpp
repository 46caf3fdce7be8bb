/*
 * Finds the Mac ports a camera could be tethered to by running the system's network tools and
 * reading their text. Discovery first gathers pairs of port name and device, then drops virtual
 * devices and unwanted port names, and asks the tools again for the address and link of each port
 * that is left. The parsers keep no state and take plain text, so they can be exercised without
 * running a tool. Nothing is cached, and the tools run one after another within the call.
 */
#include "tether/interfaces.hpp"

#include "tether/ftp_paths.hpp"
#include "tether/text_lines.hpp"

#include <array>

namespace fl::tether {

namespace {

// Matches substrings with case intact, so callers lower-case the text first and write the words in
// lower case.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto word : words)
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

// Empty only when the runner returns no result. A tool that exits with an error or times out still
// yields one, so callers that care must check the status themselves.
std::optional<platform::ProcessResult> run_tool(platform::ProcessRunner& runner, std::vector<std::string> argv) {
    auto result = runner.run(tool_request(std::move(argv)));
    if (!result) return std::nullopt;
    return std::move(*result);
}

bool is_word_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The words are views into text, which must outlive them. Runs of blanks count as one separator
// and no empty word is produced: " lo0  en0\n" gives "lo0" and "en0".
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_word_blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_word_blank(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace

std::string_view kind_name(InterfaceKind kind) {
    switch (kind) {
        case InterfaceKind::Wifi: return "wifi";
        case InterfaceKind::Ethernet: return "ethernet";
        case InterfaceKind::Other: break;
    }
    return "other";
}

nlohmann::ordered_json to_json(const TetherInterface& port) {
    return {{"device", port.device},
            {"serviceName", port.service_name},
            {"kind", kind_name(port.kind)},
            {"ipv4", port.ipv4 ? nlohmann::ordered_json(*port.ipv4) : nlohmann::ordered_json(nullptr)},
            {"linkActive", port.link_active}};
}

nlohmann::ordered_json to_json(const std::vector<TetherInterface>& ports) {
    // Starts as an explicit array so that no ports serialize as [] rather than null.
    auto list = nlohmann::ordered_json::array();
    for (const auto& port : ports) list.push_back(to_json(port));
    return list;
}

std::vector<PortPair> parse_hardware_ports(std::string_view text) {
    constexpr std::string_view port_prefix = "Hardware Port: ";
    constexpr std::string_view device_prefix = "Device: ";
    std::vector<PortPair> pairs;
    std::optional<std::string> pending;
    for (const auto line : split_lines(text)) {
        if (line.starts_with(port_prefix)) {
            pending = std::string{trim_blanks(line.substr(port_prefix.size()))};
        } else if (line.starts_with(device_prefix) && pending) {
            // Moving the string out leaves the optional engaged, so without the reset below a
            // second device line would pair with a moved-from name.
            pairs.emplace_back(std::move(*pending), std::string{trim_blanks(line.substr(device_prefix.size()))});
            pending.reset();
        }
    }
    return pairs;
}

std::vector<PortPair> parse_interface_list(std::string_view text) {
    std::vector<PortPair> pairs;
    for (const auto word : split_words(text))
        if (word.starts_with("en")) pairs.emplace_back(std::string{word}, std::string{word});
    return pairs;
}

bool is_filtered_device(std::string_view device) {
    static constexpr std::array<std::string_view, 11> prefixes = {"lo",  "llw",    "awdl", "utun",   "ap",   "gif",
                                                                  "bridge", "stf", "anpi", "vmenet", "vmnet"};
    const auto lower = ascii_lower(device);
    for (auto prefix : prefixes)
        if (std::string_view{lower}.starts_with(prefix)) return true;
    return false;
}

// Rule order matters: "iPhone USB" must meet the phone rule before "usb", and "Thunderbolt Bridge"
// its own rule before the general bridge one drops it. Fallback pairs such as ("en0", "en0") match
// no word and become Ethernet through the device prefix.
std::optional<InterfaceKind> classify_port(std::string_view port_name, std::string_view device) {
    const auto name = ascii_lower(port_name);
    if (contains_any(name, {"wi-fi", "wifi", "airport"})) return InterfaceKind::Wifi;
    if (contains_any(name, {"bluetooth"})) return std::nullopt;
    if (contains_any(name, {"iphone", "ipad"})) return InterfaceKind::Other;
    if (contains_any(name, {"thunderbolt bridge"})) return InterfaceKind::Ethernet;
    if (contains_any(name, {"bridge"})) return std::nullopt;
    if (contains_any(name, {"ethernet", "lan", "usb"}) || device.starts_with("en")) return InterfaceKind::Ethernet;
    return InterfaceKind::Other;
}

std::optional<std::string> parse_inet_address(std::string_view ifconfig_output) {
    for (const auto raw : split_lines(ifconfig_output)) {
        const auto line = trim_blanks(raw);
        if (!line.starts_with("inet ")) continue;
        const auto words = split_words(line.substr(5));
        if (words.empty() || words.front() == "127.0.0.1") continue;
        return std::string{words.front()};
    }
    return std::nullopt;
}

bool parse_link_active(std::string_view ifconfig_output) {
    for (const auto line : split_lines(ifconfig_output))
        if (trim_blanks(line) == "status: active") return true;
    return false;
}

// A failed exit, a timeout, an empty answer or loopback leads on to ifconfig, but no result from
// the runner ends the search at once.
std::optional<std::string> interface_ipv4(platform::ProcessRunner& runner, const std::string& device) {
    const auto asked = run_tool(runner, {"ipconfig", "getifaddr", device});
    if (!asked) return std::nullopt;
    if (asked->exit_status == 0 && !asked->timed_out) {
        const auto address = trim_blanks(asked->output);
        if (!address.empty() && address != "127.0.0.1") return std::string{address};
    }
    const auto shown = run_tool(runner, {"ifconfig", device});
    if (!shown) return std::nullopt;
    return parse_inet_address(shown->output);
}

std::vector<TetherInterface> discover_tether_interfaces(platform::ProcessRunner& runner) {
    std::vector<PortPair> pairs;
    if (const auto listed = run_tool(runner, {"networksetup", "-listallhardwareports"}); listed && listed->succeeded())
        pairs = parse_hardware_ports(lossy_utf8(listed->output));
    // Also reached when the first tool succeeded but its text held no complete pair.
    if (pairs.empty())
        if (const auto names = run_tool(runner, {"ifconfig", "-l"})) pairs = parse_interface_list(names->output);

    std::vector<TetherInterface> ports;
    for (auto& [name, device] : pairs) {
        // Filtering comes before the address and link queries, so a dropped device costs no
        // further tool runs; a kept one costs two or three.
        if (is_filtered_device(device)) continue;
        const auto kind = classify_port(name, device);
        if (!kind) continue;
        TetherInterface port{device, name, *kind, interface_ipv4(runner, device), false};
        if (const auto shown = run_tool(runner, {"ifconfig", device})) port.link_active = parse_link_active(shown->output);
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace fl::tether
