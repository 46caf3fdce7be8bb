/*
 * Tests URL text against the build settings before it is used as a network target. The text is
 * parsed with parse_url first, and the scheme, host and other parts are judged from the result
 * rather than from the raw string. check_server_url and the API base functions return the caller's
 * trimmed text, while object_store_url returns the parsed parts. Nothing here keeps state, so
 * calls may come in any order.
 */
#include "net/url_checks.hpp"

#include "fl/settings.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace fl::net {

namespace {

// Changes just A to Z, whatever the locale; other bytes pass through as they are.
std::string lower_ascii(std::string_view text) {
    std::string lowered{text};
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// Both lists of object-store domains, the longest first so that the most specific one decides.
std::vector<std::string_view> object_store_domains() {
    std::vector<std::string_view> domains;
    for (auto domain : settings::object_store_download_domains) domains.push_back(domain);
    for (auto domain : settings::object_store_upload_domains) domains.push_back(domain);
    // The order matters when one listed domain lies inside another. With "a.example" and "example"
    // both listed, ".a.example" must be refused for its empty label, yet "example" alone would
    // accept it with "a" as the label.
    std::ranges::stable_sort(domains, [](auto a, auto b) { return a.size() > b.size(); });
    return domains;
}

std::string_view without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

bool is_local_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1"; }

}  // namespace

bool is_service_host(std::string_view host) {
    const std::string_view domain = settings::service_domain;
    if (host == domain) return true;
    // The length test keeps the index in range and demands a label before the dot. For the domain
    // "example.org" (11), "api.example.org" (15) has its dot at index 15 - 11 - 1 = 3 and passes;
    // "badexample.org" has "d" at index 2 and fails.
    return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool is_object_store_host(std::string_view host) {
    const std::string lowered = lower_ascii(host);
    for (const std::string_view domain : object_store_domains()) {
        // host = label + "." + domain, where the label does not end in ".".
        const std::size_t suffix = domain.size() + 1;
        if (lowered.size() <= suffix || !lowered.ends_with(domain)) continue;
        if (lowered[lowered.size() - suffix] != '.') continue;
        // The first domain that matches after a dot decides, and shorter ones are not tried. The
        // index is valid because the host is longer than suffix.
        return lowered[lowered.size() - suffix - 1] != '.';
    }
    return false;
}

std::expected<std::string, std::string> check_server_url(std::string_view text) {
    const std::string_view cleaned = without_trailing_slashes(trim(text));
    auto url = parse_url(cleaned);
    if (!url) return std::unexpected("Invalid server URL: " + url.error());
    if (url->scheme != "https") return std::unexpected(std::string{"Server URL must use HTTPS"});
    if (url->host.empty()) return std::unexpected(std::string{"Server URL missing host"});
    if (is_ip_literal(url->host) || !is_service_host(url->host))
        return std::unexpected(std::string{"Server URL host is not allowed"});
    if (url->has_user || url->has_password)
        return std::unexpected(std::string{"Server URL must not include a user name or password"});
    if (url->query || url->fragment)
        return std::unexpected(std::string{"Server URL must not include a query or fragment"});
    // This is the trimmed input, not the parser's serialisation, so a host typed in capitals keeps
    // them.
    return std::string{cleaned};
}

std::optional<ParsedUrl> object_store_url(std::string_view text, ObjectStoreUse use) {
    auto url = parse_url(text);
    if (!url || url->scheme != "https" || url->has_user || url->has_password) return std::nullopt;
    if (url->host.empty() || is_ip_literal(url->host) || !is_object_store_host(url->host)) return std::nullopt;
    const std::string_view path = url->path;
    // Both tests look for the markers anywhere in the path; an upload needs "/b2api/" as well as
    // one of the two call names.
    const bool fits = use == ObjectStoreUse::Upload
                          ? path.find("/b2api/") != std::string_view::npos &&
                                (path.find("b2_upload_file") != std::string_view::npos ||
                                 path.find("b2_upload_part") != std::string_view::npos)
                          : path.find("/file/") != std::string_view::npos;
    if (!fits) return std::nullopt;
    return std::move(*url);
}

std::optional<std::string> service_api_base_in(std::string_view text, BuildKind kind) {
    const std::string_view base = without_trailing_slashes(trim(text));
    if (base.empty()) return std::nullopt;
    auto url = parse_url(base);
    if (!url) return std::nullopt;
    // A local stand-in of the service is a development tool: a release build never sends the
    // member's token to whatever listens on this machine.
    if (kind == BuildKind::Development && is_local_host(url->host))
        return url->scheme == "https" || url->scheme == "http" ? std::optional<std::string>{base} : std::nullopt;
    if (url->scheme != "https" || !is_service_host(url->host)) return std::nullopt;
    return std::string{base};
}

std::optional<std::string> service_api_base(std::string_view text) {
    // The build kind is fixed at compile time; service_api_base_in takes it as an argument, so one
    // build can exercise both rules.
    if constexpr (settings::development_build) return service_api_base_in(text, BuildKind::Development);
    else return service_api_base_in(text, BuildKind::Release);
}

}  // namespace fl::net
