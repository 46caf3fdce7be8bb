#include "bridge/bridge_server.hpp"

#include "bridge/bridge_reply.hpp"
#include "bridge/connection_io.hpp"
#include "bridge/request_receiver.hpp"

#include "bridge/asio.hpp"
#include <fmt/format.h>

#include <cstdio>
#include <exception>

namespace fl::bridge {

namespace {

bool is_download(const BridgeRequest& request) { return request.method == "GET" && request.path == "/v1/download"; }

}  // namespace

asio::awaitable<void> handle_bridge_connection(asio::ip::tcp::socket socket,
                                               std::shared_ptr<const BridgeRoutes> routes, BridgeLimits limits) {
    ConnectionIo io(std::move(socket), limits.idle_timeout);
    bool unread = true;
    std::optional<std::filesystem::path> upload_file;
    std::unique_ptr<UploadHold> upload_hold;
    try {
        ReceivedRequest received = co_await receive_request(io, *routes);
        unread = received.unread;
        upload_file = received.request.upload_file;
        upload_hold = std::move(received.upload_hold);
        // Replies are named before they are awaited: GCC 12 mishandles temporaries that live
        // across a co_await inside a conditional expression.
        std::string reply;
        if (received.refusal) {
            reply = bridge_error_reply(*received.refusal);
        } else if (is_download(received.request) && routes->download) {
            co_await routes->download(std::move(received.request), io.socket());
        } else {
            BridgeReply routed = co_await routes->route(std::move(received.request));
            reply = routed ? std::move(*routed) : bridge_error_reply(routed.error());
        }
        if (!reply.empty()) co_await io.write_all(reply);
    } catch (const std::exception& failure) {
        // A route that throws is a bug; it must not take the whole bridge with it.
        std::fprintf(stderr, "[finder] bridge request failed: %s\n", failure.what());
    }
    if (upload_file) {
        std::error_code ignored;
        std::filesystem::remove(*upload_file, ignored);
    }
    upload_hold.reset();
    co_await io.close(unread, limits.drain_time, limits.drain_bytes);
}

}  // namespace fl::bridge
