/*
 * Decides whether a local proxy and certificate are in use and which hosts they apply to. The
 * route is read from the environment on first use and kept for the process, while the two host
 * functions compute from their arguments alone.
 */
#include "net/dev_service_route.hpp"

#include "fl/settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace fl::net {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

std::optional<DevServiceRoute> read_route() {
    if constexpr (!settings::development_build) return std::nullopt;
    DevServiceRoute route{variable("FERRYLANE_SERVICE_PROXY"), variable("FERRYLANE_SERVICE_CERTIFICATE")};
    // Either variable alone makes a route, so a caller has to check each field for being empty.
    if (route.proxy.empty() && route.certificate_file.empty()) return std::nullopt;
    return route;
}

}  // namespace

const std::optional<DevServiceRoute>& dev_service_route() {
    static const std::optional<DevServiceRoute> route = read_route();
    return route;
}

bool is_dev_service_host(std::string_view host) {
    constexpr std::string_view suffix = ".localhost";
    // The size test refuses a bare ".localhost": "api.localhost" matches, "mylocalhost" does not.
    return host == "localhost" || (host.size() > suffix.size() && host.ends_with(suffix));
}

std::vector<std::string> hosts_off_the_dev_route(std::string_view public_suffix_list) {
    std::set<std::string> domains;
    while (!public_suffix_list.empty()) {
        const auto end = public_suffix_list.find('\n');
        std::string_view line = public_suffix_list.substr(0, end);
        public_suffix_list = end == std::string_view::npos ? std::string_view{} : public_suffix_list.substr(end + 1);
        if (const auto blank = line.find_first_of(" \t\r"); blank != std::string_view::npos) line = line.substr(0, blank);
        if (line.empty() || line.starts_with("//")) continue;
        // Only the last label counts: "co.uk" gives "uk" and "*.ck" gives "ck". The set then folds
        // the many entries under one top-level domain into one.
        const auto dot = line.rfind('.');
        const std::string_view top = dot == std::string_view::npos ? line : line.substr(dot + 1);
        // Names in other scripts are left out: the proxy's bypass list takes ASCII names.
        const bool ascii = std::all_of(top.begin(), top.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        });
        if (!top.empty() && ascii && top != "localhost") domains.emplace(top);
    }
    // These two ranges cover every IPv4 and IPv6 address.
    std::vector<std::string> hosts{"0.0.0.0/0", "::/0"};
    hosts.insert(hosts.end(), domains.begin(), domains.end());
    return hosts;
}

}  // namespace fl::net
