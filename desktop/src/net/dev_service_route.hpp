#pragma once
// Development builds only: how the app reaches the local test service when that service does
// not listen on the service hosts' standard ports. `make run` and the browser tests start the
// service on free ports and name its forward proxy and server certificate in the environment:
//
//   FERRYLANE_SERVICE_PROXY        http://127.0.0.1:PORT, the service's plain port
//   FERRYLANE_SERVICE_CERTIFICATE  the PEM file of the certificate its hosts present
//
// Requests for hosts under ".localhost" then go through that proxy, from the native client and
// from the web views alike, so pages keep addressing the hosts by the names of the build
// settings. Release builds compile none of this in: the route is always absent there.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::net {

struct DevServiceRoute {
    std::string proxy;             // empty when not set
    std::string certificate_file;  // empty when not set
};

// Read once from the environment; absent in release builds or when neither variable is set.
const std::optional<DevServiceRoute>& dev_service_route();

// The hosts the route applies to: "localhost" and every name under ".localhost".
bool is_dev_service_host(std::string_view host);

// A proxy can only be told which hosts bypass it, so for the web views the route's hosts are
// all hosts but these: every IP address, and every top-level domain of the public suffix list
// (its text given) but "localhost". Names under a top-level domain the list lacks still reach
// the proxy, which serves the ".localhost" hosts only.
std::vector<std::string> hosts_off_the_dev_route(std::string_view public_suffix_list);

// Where Debian keeps the public suffix list.
inline constexpr const char* kPublicSuffixList = "/usr/share/publicsuffix/public_suffix_list.dat";

}  // namespace fl::net
