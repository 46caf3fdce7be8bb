#pragma once
// URL parsing through libcurl's URL API, so that every check looks at the URL exactly as the
// transfer that follows will read it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fl::net {

struct ParsedUrl {
    std::string text;  // the parser's serialisation
    std::string scheme;
    std::string user;      // empty when absent
    std::string password;  // empty when absent
    bool has_user = false;
    bool has_password = false;
    std::string host;  // ASCII lower case; IPv6 literals keep their brackets
    std::optional<unsigned> port;
    std::string path;  // "/" at least
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Parses an absolute URL. The error is the parser's own text ("Bad scheme", "Port number was
// not a decimal number between 0 and 65535", ...).
std::expected<ParsedUrl, std::string> parse_url(std::string_view text);

// Resolves a redirect target against the URL it came from.
std::expected<ParsedUrl, std::string> resolve_url(std::string_view base, std::string_view reference);

// True for an IPv4 address in dotted form or a bracketed IPv6 literal. The parser has already
// turned the shorter IPv4 forms ("127.1", "0x7f.1", "2130706433") into dotted form.
bool is_ip_literal(std::string_view host);

// ASCII white space trimmed from both ends.
std::string_view trim(std::string_view text);

}  // namespace fl::net
