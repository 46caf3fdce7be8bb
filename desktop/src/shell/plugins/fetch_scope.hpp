#pragma once
// The fetch scope: which URLs a page may reach through the http plug-in. Patterns have the
// form "https://{host}/**", where {host} is one exact host or "*." and a domain. An exact host
// admits only itself; "*.domain" admits every sub-domain at any depth and never the bare
// domain. Any path, query and fragment is admitted, and so is any port (the local test service
// runs on a port of its own). The scheme must be https, and a URL carrying a user name or a
// password is refused whatever its host, so credentials never travel in a page's URL.
#include "config/compiled_config.hpp"
#include "net/url.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace fl::shell::plugins {

inline constexpr std::string_view scope_refusal = "url not allowed on the configured scope: ";

// Whether one pattern admits a host (lower case, as the URL parser gives it). A pattern that
// does not have the form above admits nothing.
bool pattern_admits(std::string_view pattern, std::string_view host);

// Whether the scope admits an already parsed URL: https, no user information, no deny entry
// and at least one allow entry matching its host.
bool scope_admits(const config::FetchScope& scope, const net::ParsedUrl& url);

// The parsed URL when the scope admits it; otherwise the refusal text followed by the URL as
// the page wrote it.
std::expected<net::ParsedUrl, std::string> check_fetch_url(const config::FetchScope& scope, std::string_view url);

}  // namespace fl::shell::plugins
