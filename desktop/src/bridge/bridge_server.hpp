#pragma once
// The Finder bridge's HTTP/1.1 server on standalone Asio: accept loops, one task per
// connection, one request per connection and "Connection: close" on every reply. To run it on
// several threads, see BridgeThreads (bridge_threads.hpp).
//
// The transport knows nothing of the drive's state. What it needs from above comes in
// BridgeRoutes: the bearer token (checked here before an upload body is read), the router that
// answers ordinary requests, and the two streaming routes.
#include "bridge/bridge_error.hpp"
#include "bridge/bridge_request.hpp"
#include "platform/stop_signal.hpp"

#include "bridge/asio.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fl::bridge {

// Complete reply bytes (from bridge_json_reply) or the error to write with bridge_error_reply.
using BridgeReply = std::expected<std::string, BridgeError>;

// The progress of an upload body streaming in (a transfer-board entry); released when the
// connection ends.
class UploadHold {
public:
    virtual ~UploadHold() = default;
    virtual void progress(std::uint64_t done, std::uint64_t total) = 0;
};

struct BridgeRoutes {
    std::string token;
    // Every request except the streamed download; runs the caller check itself.
    std::function<asio::awaitable<BridgeReply>(BridgeRequest)> route;
    // GET /v1/download: writes its own reply to the socket. Without it the router answers.
    std::function<asio::awaitable<void>(BridgeRequest, asio::ip::tcp::socket&)> download;
    // Taken while a /v1/upload body streams in, for the canonical Storage path and its
    // Content-Length. Optional.
    std::function<std::unique_ptr<UploadHold>(std::string_view path, std::uint64_t total)> begin_upload_hold;
};

struct BridgeLimits {
    // A request head or ordinary body that stalls this long is answered with a read error.
    std::chrono::milliseconds idle_timeout{30'000};
    // More connections than this wait unread until one ends: in the listen queue, or (at most
    // one per accept loop) accepted and held by their loop.
    std::size_t max_connections = 1024;
    // After an early reply, unread request bytes are drained this long (and this much) so
    // the peer gets the reply instead of a reset.
    std::chrono::milliseconds drain_time{2'000};
    std::size_t drain_bytes = 16u << 20;
};

inline constexpr std::uint64_t kMaxBodyBytes = 1'048'576;
inline constexpr std::uint64_t kMaxUploadBytes = 10'000'000'000'000;

// Accepts connections until stop fires (or its sender is gone), then closes the listener.
// Each connection runs as its own task on its own strand; connections still running when the
// loop ends finish their request. Spawn it on a strand of the listener's context. One context
// on many threads makes every connection hop between them: BridgeThreads scales instead.
asio::awaitable<void> bridge_accept_loop(asio::ip::tcp::acceptor acceptor, std::shared_ptr<const BridgeRoutes> routes,
                                         platform::StopReceiver stop, BridgeLimits limits = {});

// Serves one request on socket and closes it. Never fails: every problem becomes an error
// reply or is dropped.
asio::awaitable<void> handle_bridge_connection(asio::ip::tcp::socket socket,
                                               std::shared_ptr<const BridgeRoutes> routes, BridgeLimits limits = {});

}  // namespace fl::bridge
