#pragma once
// Reads one request from a connection: the head, the limits in their order, then the body in
// memory or, for /v1/upload, streamed to a temporary file. Internal to the transport.
#include "bridge/bridge_error.hpp"
#include "bridge/bridge_request.hpp"
#include "bridge/bridge_server.hpp"
#include "bridge/connection_io.hpp"

#include "bridge/asio.hpp"

#include <memory>
#include <optional>

namespace fl::bridge {

struct ReceivedRequest {
    BridgeRequest request;
    std::optional<BridgeError> refusal;  // answer this instead of routing
    bool unread = false;                 // request bytes may still be on their way
    std::unique_ptr<UploadHold> upload_hold;
};

asio::awaitable<ReceivedRequest> receive_request(ConnectionIo& io, const BridgeRoutes& routes);

// The /v1/upload branch, after the head: the size limit, the bearer check, then the body
// into a temporary file. already holds the body bytes that came with the head.
asio::awaitable<ReceivedRequest> receive_upload(ConnectionIo& io, const BridgeRoutes& routes, BridgeRequest request,
                                                std::string_view already);

BridgeError read_failure(const std::error_code& error);

}  // namespace fl::bridge
