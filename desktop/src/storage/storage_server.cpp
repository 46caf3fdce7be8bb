/*
 * Builds and sends requests to the user's storage server, and deletes items through the same path.
 * storage_server_request creates a client, adds the credentials, attaches the body and sends, in
 * that order, so a session without credentials fails before any traffic. It reports only the lack
 * of a reply as an error; judging the status is left to callers, as delete_storage_item does.
 */
#include "storage/storage_server.hpp"

#include "net/url.hpp"

namespace fl::storage {

namespace {

constexpr std::chrono::milliseconds kConnectLimit{20'000};
constexpr std::chrono::milliseconds kDeleteLimit{60'000};
constexpr std::string_view kMissingCredentials = "Storage credentials are missing. Sign out and sign in again.";

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The API key, else the bearer token; false when the session has neither.
bool add_credentials(net::HttpRequest& request, const StorageSession& session) {
    // A key of nothing but whitespace counts as absent, and the token is tried next. With both
    // present only the key is sent.
    if (const auto key = net::trim(session.api_key); !key.empty()) {
        request.add_header("X-SFTPGO-API-KEY", std::string{key});
        return true;
    }
    if (const auto token = net::trim(session.access_token); !token.empty()) {
        request.add_header("Authorization", "Bearer " + std::string{token});
        return true;
    }
    return false;
}

void attach_body(net::HttpRequest& request, StorageServerRequest& description) {
    // Must happen before the body is moved into the request below. Without a content_length the
    // produced body keeps the length it came with.
    if (auto* produced = std::get_if<net::ProducedBody>(&description.body); produced && description.content_length)
        produced->length = description.content_length;
    // An unset length does not equal 0, so a plain GET or DELETE passes its missing body on
    // unchanged, while an explicit 0 becomes an empty string.
    if (std::holds_alternative<std::monostate>(description.body) && description.content_length == 0U) {
        request.body = std::string{};
        return;
    }
    request.body = std::move(description.body);
}

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // A plain char may be negative, which would spoil the shift and the table index below. "/"
        // is 0x2F, so its halves 2 and 15 give "%2F"; a two-byte UTF-8 letter becomes two such
        // groups.
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4U];
            encoded += kHex[byte & 0x0FU];
        }
    }
    return encoded;
}

std::expected<net::HttpReply, bridge::BridgeError> storage_server_request(const StorageSession& session,
                                                                           StorageServerRequest description) {
    net::HttpClientOptions options;
    options.total_limit = description.time_limit;
    // Bounds connecting by itself: an upload that may take 600 s still gives up after 20 s if no
    // connection comes about.
    options.connect_limit = kConnectLimit;
    auto client = net::HttpClient::create(std::move(options));
    if (!client) return std::unexpected(bridge::BridgeError::network("Could not create HTTP client: " + client.error()));

    net::HttpRequest request{description.method, session.server_url + "/api/v2/user/" + description.endpoint, {}, {}};
    if (!add_credentials(request, session))
        return std::unexpected(bridge::BridgeError::unauthenticated(std::string{kMissingCredentials}));
    if (description.content_type) request.add_header("Content-Type", *description.content_type);
    attach_body(request, description);

    auto reply = client->send(std::move(request));
    if (!reply) return std::unexpected(bridge::BridgeError::unreachable("Could not reach storage: " + reply.error().message));
    return std::move(*reply);
}

std::expected<DeleteOutcome, bridge::BridgeError> delete_storage_item(const StorageSession& session,
                                                                      std::string_view path, StorageItemKind kind) {
    StorageServerRequest request;
    request.method = "DELETE";
    // For the folder "/a b" this gives "dirs?path=%2Fa%20b".
    request.endpoint = std::string{kind == StorageItemKind::Folder ? "dirs" : "files"} + "?path=" + percent_encode(path);
    request.time_limit = kDeleteLimit;
    auto reply = storage_server_request(session, std::move(request));
    if (!reply) return std::unexpected(reply.error());

    const int status = reply->status();
    if (is_success(status)) return DeleteOutcome::Deleted;
    // Deleting twice is therefore no error: the repeat gets a 404 and reports WasMissing.
    if (status == 404) return DeleteOutcome::WasMissing;
    const std::string text = net::read_reply_text(*reply);
    // A blank reply would leave the error without readable text, so a fixed sentence takes its
    // place.
    std::string message = net::trim(text).empty() ? std::string{"Could not delete that item."} : net::remote_error_text(text);
    return std::unexpected(bridge::BridgeError::storage(std::move(message), static_cast<std::uint16_t>(status)));
}

}  // namespace fl::storage
