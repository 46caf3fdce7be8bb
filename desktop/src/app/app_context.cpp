/*
 * Copies the build settings' hosts into an AppHosts and matches host names against a domain on
 * whole labels.
 */
#include "app/app_context.hpp"

#include "net/url.hpp"

#include <fl/settings.hpp>

namespace fl::app {

AppHosts hosts_from_settings() {
    AppHosts hosts;
    hosts.service_domain = std::string{settings::service_domain};
    hosts.signin_origin = std::string{settings::sign_in_api_domain};
    if (auto parsed = net::parse_url(settings::sign_in_api_domain)) hosts.signin_client_host = parsed->host;
    for (auto domain : settings::sign_in_provider_domains) hosts.provider_domains.emplace_back(domain);
    return hosts;
}

bool is_domain_or_subdomain(std::string_view host, std::string_view domain) {
    if (domain.empty()) return false;
    if (host == domain) return true;
    // For "example.com", "cdn.example.com" has a dot at index 15 - 11 - 1 = 3 and matches, while
    // "myexample.com" has "y" at index 1 and does not.
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace fl::app
