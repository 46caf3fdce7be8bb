/*
 * Picks one Ethernet port, gives its network service a fixed address and removes the default route
 * scoped to that port. setup_direct_ethernet drives the steps in order: it chooses the port, reads
 * the service's current settings, returns early when they already fit, and otherwise writes them,
 * first with plain networksetup calls and then, if refused, through the administrator shell. The
 * caller's runner starts the programs, and the helpers hand failures back as text instead of
 * throwing.
 */
#include "tether/direct_ethernet.hpp"

#include "platform/applescript_text.hpp"
#include "tether/ftp_paths.hpp"
#include "tether/interfaces.hpp"
#include "tether/text_lines.hpp"

#include <fmt/format.h>

namespace fl::tether {

namespace {

constexpr std::string_view kCancelledText =
    "Direct Ethernet needs permission to set this Mac\u2019s Ethernet IP. Enter your password when asked, or set "
    "192.168.188.201 manually in System Settings.";

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::expected<TetherInterface, std::string> choose_port(const std::vector<TetherInterface>& ports,
                                                        const std::optional<std::string>& ethernet_service) {
    // These point into ports, which lives until the call returns; the chosen port is handed back
    // as a copy.
    std::vector<const TetherInterface*> ethernet;
    for (const auto& port : ports)
        if (port.kind == InterfaceKind::Ethernet) ethernet.push_back(&port);
    if (ethernet.empty())
        return std::unexpected("No Ethernet port found. Plug the camera into this Mac with an Ethernet adapter, then try again.");

    // A blank preference counts as none: a single Ethernet port is then taken without asking,
    // while two or more give an error rather than a guess. A given name must equal the service or
    // device name exactly.
    const std::string_view wanted = ethernet_service ? trim_blanks(*ethernet_service) : std::string_view{};
    if (!wanted.empty()) {
        for (const auto* port : ethernet)
            if (port->service_name == wanted || port->device == wanted) return *port;
        return std::unexpected(fmt::format(
            "Ethernet port \"{}\" was not found. Pick the camera port in Tether Camera, then try again.", wanted));
    }
    if (ethernet.size() > 1)
        return std::unexpected(
            "This Mac has more than one Ethernet port. Choose the camera port in Tether Camera, then start again.");
    return *ethernet.front();
}

// The exit status is not looked at, and a program that could not start gives empty text. That
// parses to no address, so the set-up goes on to write the settings instead of stopping.
std::string read_service_info(platform::ProcessRunner& runner, const std::string& service) {
    auto shown = runner.run(tool_request({"networksetup", "-getinfo", service}));
    return shown ? lossy_utf8(shown->output) : std::string{};
}

}  // namespace

// Inside single quotes a shell takes every character literally except the quote itself, so that
// one closes the string, adds an escaped quote and opens it again: Bob's LAN becomes 'Bob'\''s
// LAN'.
std::string shell_quote(std::string_view word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::expected<std::string, std::string> run_networksetup(platform::ProcessRunner& runner,
                                                         std::vector<std::string> arguments) {
    std::vector<std::string> argv{"networksetup"};
    for (auto& argument : arguments) argv.push_back(std::move(argument));
    auto result = runner.run(tool_request(std::move(argv)));
    if (!result) return std::unexpected(result.error());
    // This text is empty when the program wrote nothing to standard error; setup_direct_ethernet
    // looks only at whether the call succeeded.
    if (!result->succeeded()) return std::unexpected(std::string{trim_blanks(result->errors)});
    return std::string{trim_blanks(result->output)};
}

std::expected<std::string, std::string> run_admin_shell(platform::ProcessRunner& runner, std::string_view command_line) {
    // Two layers of quoting meet here: callers have already quoted the words for the shell, and
    // the escaping then keeps the whole line inside the AppleScript string literal.
    const std::string script =
        fmt::format("do shell script \"{}\" with administrator privileges", platform::applescript_escaped(command_line));
    auto result = runner.run(tool_request({"osascript", "-e", script}));
    if (!result) return std::unexpected(fmt::format("Could not request administrator access: {}", result.error()));
    if (result->succeeded()) return std::string{trim_blanks(lossy_utf8(result->output))};
    const std::string errors{trim_blanks(lossy_utf8(result->errors))};
    const auto lower = ascii_lower(errors);
    // osascript reports a dismissed password dialog as an ordinary error, so it is recognised by
    // its text, in either spelling, and replaced by a hint that names the manual way.
    if (contains(lower, "user canceled") || contains(lower, "cancelled")) return std::unexpected(std::string{kCancelledText});
    if (!errors.empty()) return std::unexpected(errors);
    return std::unexpected("Could not configure Ethernet for a direct camera link");
}

void delete_scoped_default_route(platform::ProcessRunner& runner, const std::string& device) {
    auto result = runner.run(tool_request({"route", "delete", "default", "-ifscope", device}));
    if (!result || result->exit_status == 0) return;
    // Only error text that speaks of permission leads to the administrator shell, which may ask
    // for a password. Other failures, such as a route that does not exist, end here quietly.
    const auto lower = ascii_lower(lossy_utf8(result->errors));
    if (contains(lower, "permission") || contains(lower, "not permitted"))
        (void)run_admin_shell(runner, "route delete default -ifscope " + shell_quote(device));
}

ServiceAddressing parse_service_info(std::string_view text) {
    ServiceAddressing found;
    const auto value_after = [](std::string_view line, std::string_view prefix) -> std::optional<std::string> {
        const auto value = trim_blanks(line.substr(prefix.size()));
        if (value.empty() || value == "none") return std::nullopt;
        return std::string{value};
    };
    for (const auto raw : split_lines(text)) {
        const auto line = trim_blanks(raw);
        if (line.starts_with("IP address: ")) {
            if (auto value = value_after(line, "IP address: ")) found.address = std::move(value);
        } else if (line.starts_with("Router: ")) {
            if (auto value = value_after(line, "Router: ")) found.router = std::move(value);
        }
    }
    return found;
}

std::expected<DirectLink, std::string> setup_direct_ethernet(platform::ProcessRunner& runner,
                                                             const std::optional<std::string>& ethernet_service) {
    auto port = choose_port(discover_tether_interfaces(runner), ethernet_service);
    if (!port) return std::unexpected(port.error());
    const std::string& service = port->service_name;
    const DirectLink link{port->device};

    const auto current = parse_service_info(read_service_info(runner, service));
    // The right address together with a router still goes through the whole set-up, because the
    // router has to be removed.
    if (current.address == kDirectHostAddress && !current.router) return link;

    const std::string host{kDirectHostAddress}, mask{kDirectSubnetMask};
    // On this path only -setmanual decides success; the results of the two calls after it are
    // dropped.
    if (run_networksetup(runner, {"-setmanual", service, host, mask, ""})) {
        (void)run_networksetup(runner, {"-setrouter", service, ""});
        (void)run_networksetup(runner, {"-setv6off", service});
    } else {
        const auto quoted = shell_quote(service);
        // One script for the three commands means one password request. The && stops at the first
        // failing command, and here any such failure fails the set-up.
        const std::string script = fmt::format(
            "networksetup -setmanual {} {} {} '' && networksetup -setrouter {} '' && networksetup -setv6off {}", quoted,
            shell_quote(host), shell_quote(mask), quoted, quoted);
        if (auto done = run_admin_shell(runner, script); !done) return std::unexpected(done.error());
    }
    // Runs after either way of setting the address, and its outcome does not change the returned
    // link.
    delete_scoped_default_route(runner, port->device);
    return link;
}

}  // namespace fl::tether
