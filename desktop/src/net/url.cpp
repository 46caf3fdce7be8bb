/*
 * Splits URLs into their parts and resolves references, leaving the syntax to libcurl's URL API.
 * Both entry points load text into a handle through set_url and copy the parts out through
 * read_parts, so the result owns its strings and outlives the handle. Two small text helpers, for
 * IP hosts and blanks, stand apart from this.
 */
#include "net/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

namespace fl::net {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Null when the URL lacks the part. With no flags, percent escapes stay encoded and a default port
// is not filled in.
std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string{raw};
}

void lower_ascii(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

constexpr unsigned kParseFlags =
#ifdef CURLU_PUNYCODE
    CURLU_PUNYCODE |
#endif
    0U;

std::expected<ParsedUrl, std::string> read_parts(CURLU* handle) {
    ParsedUrl url;
    url.text = part(handle, CURLUPART_URL).value_or("");
    url.scheme = part(handle, CURLUPART_SCHEME).value_or("");
    lower_ascii(url.scheme);
    if (auto user = part(handle, CURLUPART_USER)) {
        url.has_user = true;
        url.user = std::move(*user);
    }
    if (auto password = part(handle, CURLUPART_PASSWORD)) {
        url.has_password = true;
        url.password = std::move(*password);
    }
    url.host = part(handle, CURLUPART_HOST).value_or("");
    lower_ascii(url.host);
    if (auto port = part(handle, CURLUPART_PORT)) url.port = static_cast<unsigned>(std::stoul(*port));
    url.path = part(handle, CURLUPART_PATH).value_or("/");
    url.query = part(handle, CURLUPART_QUERY);
    url.fragment = part(handle, CURLUPART_FRAGMENT);
    return url;
}

// Owns the handle while it works: a failure frees it, success passes it back. A fresh handle needs
// a URL with a scheme, as no flag asks for a guessed one.
std::expected<UrlHandle, std::string> set_url(UrlHandle handle, std::string_view text) {
    if (!handle) return std::unexpected(std::string{"Out of memory"});
    // The URL API reads C strings; a NUL inside the text would cut it short unseen.
    if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string{"Malformed input to a URL function"});
    const std::string owned{text};
    const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), kParseFlags);
    if (code != CURLUE_OK) return std::unexpected(std::string{curl_url_strerror(code)});
    return handle;
}

}  // namespace

std::expected<ParsedUrl, std::string> parse_url(std::string_view text) {
    auto handle = set_url(UrlHandle{curl_url()}, text);
    if (!handle) return std::unexpected(handle.error());
    return read_parts(handle->get());
}

std::expected<ParsedUrl, std::string> resolve_url(std::string_view base, std::string_view reference) {
    auto handle = set_url(UrlHandle{curl_url()}, base);
    if (!handle) return std::unexpected(handle.error());
    // A second URL set on a handle that holds one is resolved against it.
    auto resolved = set_url(std::move(*handle), reference);
    if (!resolved) return std::unexpected(resolved.error());
    return read_parts(resolved->get());
}

// A bracket alone marks IPv6, so a bare "::1" gives false. IPv4 needs all four decimal parts:
// "127.1" gives false too.
bool is_ip_literal(std::string_view host) {
    if (host.starts_with('[')) return true;
    const std::string owned{host};
    in_addr address{};
    return inet_pton(AF_INET, owned.c_str(), &address) == 1;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // A non-blank exists here, so the last search cannot fail. For " ab " first is 1 and last is
    // 2, giving length 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace fl::net
