/*
 * Decides whether a URL is within a fetch scope by parsing it, checking its scheme and user
 * information, then comparing its host with the deny and allow patterns. It keeps no state between
 * calls.
 */
#include "shell/plugins/fetch_scope.hpp"

#include <algorithm>

namespace fl::shell::plugins {
namespace {

constexpr std::string_view kPrefix = "https://";
constexpr std::string_view kSuffix = "/**";

// The host part of a pattern, or empty when the pattern has another form.
std::string_view host_part(std::string_view pattern) {
    if (!pattern.starts_with(kPrefix) || !pattern.ends_with(kSuffix)) return {};
    const auto host = pattern.substr(kPrefix.size(), pattern.size() - kPrefix.size() - kSuffix.size());
    // A pattern naming a port, a user or a longer path yields no host, so it admits nothing.
    if (host.find_first_of("/:@?#") != std::string_view::npos) return {};
    return host;
}

bool matches_any(const std::vector<std::string>& patterns, std::string_view host) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [host](const std::string& pattern) { return pattern_admits(pattern, host); });
}

}  // namespace

bool pattern_admits(std::string_view pattern, std::string_view host) {
    const auto part = host_part(pattern);
    if (part.empty() || host.empty()) return false;
    // Without a leading "*." a star is compared literally, not as a wildcard.
    if (!part.starts_with("*.")) return host == part;
    // The kept dot marks a label boundary: "*.example.com" gives ".example.com", which admits
    // "a.example.com" but not "badexample.com".
    const auto domain = part.substr(1);  // ".domain"
    if (domain.size() < 2 || domain.find('*') != std::string_view::npos) return false;
    return host.size() > domain.size() && host.ends_with(domain);
}

bool scope_admits(const config::FetchScope& scope, const net::ParsedUrl& url) {
    if (url.scheme != "https" || url.has_user || url.has_password) return false;
    // Deny is checked first, so it wins when both lists match; an empty allow list admits nothing.
    if (matches_any(scope.deny, url.host)) return false;
    return matches_any(scope.allow, url.host);
}

std::expected<net::ParsedUrl, std::string> check_fetch_url(const config::FetchScope& scope, std::string_view url) {
    auto parsed = net::parse_url(url);
    if (!parsed || !scope_admits(scope, *parsed)) return std::unexpected(std::string{scope_refusal} + std::string{url});
    return std::move(*parsed);
}

}  // namespace fl::shell::plugins
