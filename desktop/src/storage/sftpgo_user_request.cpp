/*
 * Forwards one call to the storage server's user API and returns the HTTP status and body as JSON.
 * The server address, endpoint and method are checked before anything is sent, and the joined URL
 * is parsed and checked again. Credentials are added last, just before sending. An HTTP error
 * status is a normal result; the error text is kept for refused arguments and for failures to
 * build or send the request.
 */
#include "storage/sftpgo_user_request.hpp"

#include "bridge/bridge_text.hpp"
#include "net/http_client.hpp"
#include "net/storage_auth.hpp"
#include "net/url.hpp"
#include "net/url_checks.hpp"
#include "storage/transfer_checks.hpp"

#include <algorithm>
#include <array>

namespace fl::storage {

namespace {

constexpr std::string_view kPrefix = "/api/v2/user/";
constexpr std::chrono::seconds kTotalLimit{60};
constexpr std::chrono::seconds kConnectLimit{20};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper_trimmed(std::string_view text) {
    std::string out{net::trim(text)};
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return out;
}

std::expected<std::string, std::string> checked_method(std::string_view method, std::string_view endpoint) {
    std::string upper = upper_trimmed(method);
    if (upper == "GET" || upper == "POST") return upper;
    // The web interface deletes single files through this call; nothing else may delete.
    if (upper == "DELETE" && endpoint.starts_with("files?path=")) return upper;
    return std::unexpected(std::string{"Storage method is not allowed"});
}

bool holds_forbidden(std::string_view text) {
    // These are matched anywhere in the text, so a file name with two dots in a row, such as
    // "a..b", is refused too.
    constexpr std::array<std::string_view, 5> kForbidden{"://", "..", "\\", "\n", "\r"};
    return std::ranges::any_of(kForbidden, [&](std::string_view bad) { return text.find(bad) != std::string_view::npos; });
}

// Trimmed, without leading "/", and free of the forbidden sequences, also once decoded, so
// that "%2e%2e" cannot step out of the user API.
std::expected<std::string, std::string> checked_endpoint(std::string_view text) {
    std::string_view endpoint = net::trim(text);
    while (endpoint.starts_with('/')) endpoint.remove_prefix(1);
    // The decoded test also catches escaped line breaks: "a%0Ab" holds none as written but does
    // once decoded. An endpoint of slashes alone is empty by now and is refused.
    if (endpoint.empty() || holds_forbidden(endpoint) || holds_forbidden(percent_decode(endpoint)))
        return std::unexpected(std::string{"Invalid storage path"});
    return std::string{endpoint};
}

std::expected<net::ParsedUrl, std::string> checked_server(std::string_view text) {
    auto server = net::parse_url(net::trim(text));
    if (!server) return std::unexpected("Invalid server URL: " + server.error());
    if (server->scheme != "https") return std::unexpected(std::string{"Server URL must use HTTPS"});
    if (server->host.empty()) return std::unexpected(std::string{"Server URL missing host"});
    // Even an address that points at the right machine is refused when written as an IP literal;
    // the host must be a service name.
    if (net::is_ip_literal(server->host) || !net::is_service_host(server->host))
        return std::unexpected(std::string{"Server URL host is not allowed"});
    return server;
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> sftpgo_user_request(const SftpgoUserRequestArgs& args) {
    const auto server = checked_server(args.server_url);
    if (!server) return std::unexpected(server.error());
    const auto endpoint = checked_endpoint(args.endpoint);
    // The method is checked first, as the caller reads it; the endpoint only decides DELETE.
    const auto method = checked_method(args.method, endpoint ? std::string_view{*endpoint} : std::string_view{});
    if (!method) return std::unexpected(method.error());
    if (!endpoint) return std::unexpected(endpoint.error());

    // Trailing slashes go because kPrefix starts with one.
    std::string base{net::trim(args.server_url)};
    while (base.ends_with('/')) base.pop_back();
    const std::string url_text = base + std::string{kPrefix} + *endpoint;
    const auto url = net::parse_url(url_text);
    if (!url) return std::unexpected("Invalid storage URL: " + url.error());
    // Tests the URL as parsed after joining. A server address with its own path, such as "/sub",
    // yields "/sub/api/v2/user/..." and is refused here, since the prefix must open the path.
    if (url->host != server->host || !url->path.starts_with(kPrefix)) return std::unexpected(std::string{"Invalid storage URL"});

    auto client = net::HttpClient::create({.total_limit = kTotalLimit, .connect_limit = kConnectLimit,
                                           .redirects = {}, .stall_limit = std::nullopt});
    if (!client) return std::unexpected("Could not create HTTP client: " + client.error());
    net::HttpRequest request{*method, url_text, {}, {}};
    if (*method == "POST") request.body = std::string{};  // sent with "Content-Length: 0"
    // Takes over the request and hands it back with the credentials, or fails with a text; in that
    // case nothing is sent.
    auto ready = net::apply_storage_auth(std::move(request), "direct", args.api_key, args.access_token);
    if (!ready) return std::unexpected(ready.error());
    auto reply = client->send(std::move(*ready));
    if (!reply) return std::unexpected("Network error: " + reply.error().message);
    auto body = reply->read_all();
    nlohmann::ordered_json result;
    // A 404 from the server is returned as status 404 with its body, so callers must look at the
    // status themselves.
    result["status"] = static_cast<std::uint16_t>(reply->status());
    // If reading the body fails, the status is still returned, with an empty body.
    result["body"] = body ? bridge::lossy_utf8(*body) : std::string{};  // JSON text must be UTF-8
    return result;
}

}  // namespace fl::storage
