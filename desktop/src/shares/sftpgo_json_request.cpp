/*
 * Checks a share request from the web interface, sends it through the storage session and packs
 * the answer as JSON. Server address, endpoint, method and body size are all checked before
 * anything is sent, and the first failure is returned as text. The endpoint is tested twice: as
 * text by checked_endpoint, then as part of the full parsed address by stays_on_shares. Once a
 * reply has arrived, its status is handed on even when the body cannot be read or decoded.
 */
#include "shares/sftpgo_json_request.hpp"

#include "net/url.hpp"
#include "net/url_checks.hpp"
#include "shares/reply_text.hpp"
#include "storage/storage_server.hpp"
#include "storage/transfer_checks.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace fl::shares {

namespace {

constexpr std::string_view kUserApi = "/api/v2/user/";
constexpr std::string_view kSharesPath = "/api/v2/user/shares";
constexpr std::chrono::milliseconds kTimeLimit{60'000};
constexpr std::string_view kInvalid = "Invalid share request";

bool holds_forbidden(std::string_view text) {
    constexpr std::array<std::string_view, 5> kForbidden{"..", "\\", "\n", "\r", "://"};
    return std::ranges::any_of(kForbidden, [&](std::string_view bad) { return text.find(bad) != std::string_view::npos; });
}

bool names_shares(std::string_view endpoint) {
    // Only the part before the query is judged: "shares?limit=5" gives "shares". Without a "?",
    // find returns npos and substr keeps the whole endpoint.
    const std::string_view path = endpoint.substr(0, endpoint.find('?'));
    return path == "shares" || path.starts_with("shares/");
}

// Trimmed and without leading "/"; refused when it could leave the share endpoints, also once
// percent-decoded, since the server decodes "%2e%2e" into "..".
std::expected<std::string, std::string> checked_endpoint(std::string_view text) {
    std::string_view endpoint = net::trim(text);
    while (endpoint.starts_with('/')) endpoint.remove_prefix(1);
    const std::string decoded = storage::percent_decode(endpoint);
    // Both forms must pass. "shares%2Fabc" is refused because its raw path is neither "shares" nor
    // begins with "shares/".
    if (holds_forbidden(endpoint) || holds_forbidden(decoded) || !names_shares(endpoint) || !names_shares(decoded))
        return std::unexpected(std::string{kInvalid});
    return std::string{endpoint};
}

std::expected<std::string, std::string> checked_method(std::string_view text) {
    std::string method{net::trim(text)};
    // Accepts lower case, so "post" becomes "POST" before the comparison.
    std::ranges::transform(method, method.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    if (method == "GET" || method == "POST" || method == "DELETE") return method;
    return std::unexpected(std::string{"Share method is not allowed"});
}

// The whole address must stay on the server's host and under the share endpoints.
bool stays_on_shares(const std::string& server_url, const std::string& endpoint) {
    const auto server = net::parse_url(server_url);
    const auto target = net::parse_url(server_url + std::string{kUserApi} + endpoint);
    if (!server || !target) return false;
    // The path must equal the shares path or continue with a slash; a bare prefix test would also
    // let "/api/v2/user/shares-old" through.
    return target->host == server->host && target->port == server->port &&
           (target->path == kSharesPath || target->path.starts_with(std::string{kSharesPath} + "/"));
}

std::string header_text(const net::ReplyHead& head, std::string_view name) {
    // A missing header and one with bytes that are not plain text both read as an empty string.
    const auto value = head.header(name);
    return value ? plain_header_value(*value).value_or("") : std::string{};
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> sftpgo_json_request(const SftpgoJsonRequestArgs& args) {
    auto server_url = net::check_server_url(args.server_url);
    if (!server_url) return std::unexpected(server_url.error());
    auto endpoint = checked_endpoint(args.endpoint);
    if (!endpoint) return std::unexpected(endpoint.error());
    if (!stays_on_shares(*server_url, *endpoint)) return std::unexpected(std::string{kInvalid});
    auto method = checked_method(args.method);
    if (!method) return std::unexpected(method.error());
    const std::string body = args.body.value_or("");
    // The limit holds for each method, even for a GET, whose body is not sent.
    if (body.size() > kShareBodyLimit) return std::unexpected(std::string{"Share request is too large"});

    storage::StorageSession session;
    session.server_url = *server_url;
    session.api_key = args.api_key.value_or("");
    session.access_token = args.access_token.value_or("");
    storage::StorageServerRequest request;
    request.method = *method;
    request.endpoint = *endpoint;
    request.time_limit = kTimeLimit;
    if (*method == "POST") request.content_type = "application/json";
    // A GET leaves out any body the caller supplied, while POST and DELETE pass it on.
    if (*method != "GET") request.body = body;

    auto reply = storage::storage_server_request(session, std::move(request));
    if (!reply) return std::unexpected(reply.error().message);
    const net::ReplyHead head = reply->head();
    const auto raw = reply->read_all();
    std::string text;
    // Without a Content-Type the charset falls back to "utf-8". A failed read or an undecodable
    // body leaves the text empty.
    if (raw) text = decode_body(*raw, content_charset(head.header("content-type").value_or(""))).value_or("");

    nlohmann::ordered_json answer;
    // ordered_json keeps insertion order, so the order of these lines is the order of the keys in
    // the answer.
    answer["status"] = head.status;
    answer["body"] = std::move(text);
    answer["objectId"] = header_text(head, "x-object-id");
    answer["location"] = header_text(head, "location");
    return answer;
}

}  // namespace fl::shares
