#include "net/dev_service_route.hpp"

#include "fl/settings.hpp"

#include <cstdlib>

namespace fl::net {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

std::optional<DevServiceRoute> read_route() {
    if constexpr (!settings::development_build) return std::nullopt;
    DevServiceRoute route{variable("FERRYLANE_SERVICE_PROXY"), variable("FERRYLANE_SERVICE_CERTIFICATE")};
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
    return host == "localhost" || (host.size() > suffix.size() && host.ends_with(suffix));
}

}  // namespace fl::net
