#pragma once
// Requests to the user's storage server (its user REST API under "/api/v2/user/"), and the
// delete built on them. Each call builds its own client, follows no redirect (the request
// carries the API key or token) and blocks the calling thread until the reply head.
#include "bridge/bridge_error.hpp"
#include "net/http_client.hpp"
#include "storage/storage_session.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fl::storage {

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex); "/" too, so that a whole path
// fits in one query value.
std::string percent_encode(std::string_view text);

struct StorageServerRequest {
    std::string method = "GET";
    std::string endpoint;  // after "/api/v2/user/", query included and already encoded
    std::chrono::milliseconds time_limit{60'000};  // the whole exchange, reading the reply included
    std::optional<std::string> content_type;
    // The length of a produced body; with no body, 0 sends an empty one. A body in memory or a
    // file range has its own length.
    std::optional<std::uint64_t> content_length;
    net::RequestBody body;
};

// The server's reply, whatever its status, with its body not yet read; or
// "Could not create HTTP client: …" (network, 500), missing credentials (unauthenticated, 401,
// before anything is sent) or "Could not reach storage: …" (unreachable, 503).
std::expected<net::HttpReply, bridge::BridgeError> storage_server_request(const StorageSession& session,
                                                                           StorageServerRequest request);

enum class StorageItemKind { File, Folder };
enum class DeleteOutcome { Deleted, WasMissing };

// Deletes a file or an (empty) folder. A 404 means it was already gone. A refusal carries the
// server's text (first 300 characters) or "Could not delete that item.", code storage and the
// server's status.
std::expected<DeleteOutcome, bridge::BridgeError> delete_storage_item(const StorageSession& session,
                                                                      std::string_view path, StorageItemKind kind);

}  // namespace fl::storage
