#include "bridge/bridge_server.hpp"

#include "bridge/bridge_reply.hpp"
#include "bridge/connection_io.hpp"
#include "bridge/request_receiver.hpp"

#include "bridge/asio.hpp"
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <exception>

namespace fl::bridge {

namespace {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The accept loop's own state, shared with the stop callback and with every connection task
// (which wakes the loop when it frees a slot).
struct LoopState {
    LoopState(asio::ip::tcp::acceptor accepting, asio::any_io_executor loop_executor)
        : acceptor(std::move(accepting)), executor(std::move(loop_executor)), wake(executor) {}
    asio::ip::tcp::acceptor acceptor;
    asio::any_io_executor executor;  // the loop's strand
    asio::steady_timer wake;         // waits for a free slot, or the pause after a failed accept
    std::atomic<std::size_t> active{0};
    std::atomic<bool> stopping{false};
};

// Errors that repeat at once while the process is out of descriptors or memory: pausing
// briefly keeps a failing accept from spinning a core.
bool is_resource_error(const std::error_code& error) {
    return error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system ||
           error == std::errc::no_buffer_space || error == std::errc::not_enough_memory;
}

asio::awaitable<void> serve_counted(asio::ip::tcp::socket socket, std::shared_ptr<const BridgeRoutes> routes,
                                    BridgeLimits limits, std::shared_ptr<LoopState> loop) {
    co_await handle_bridge_connection(std::move(socket), std::move(routes), limits);
    if (loop->active.fetch_sub(1) == limits.max_connections)
        asio::post(loop->executor, [loop] { loop->wake.cancel(); });
}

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

asio::awaitable<void> bridge_accept_loop(asio::ip::tcp::acceptor acceptor, std::shared_ptr<const BridgeRoutes> routes,
                                         platform::StopReceiver stop, BridgeLimits limits) {
    auto loop = std::make_shared<LoopState>(std::move(acceptor), co_await asio::this_coro::executor);
    const auto subscription = stop.on_stop([loop] {
        asio::post(loop->executor, [loop] {
            loop->stopping = true;
            std::error_code ignored;
            loop->acceptor.cancel(ignored);
            loop->wake.cancel();
        });
    });

    while (!loop->stopping) {
        if (loop->active.load() >= limits.max_connections) {
            loop->wake.expires_at(asio::steady_timer::time_point::max());
            co_await loop->wake.async_wait(kTuple);
            continue;
        }
        auto strand = asio::make_strand(loop->acceptor.get_executor());
        auto [error, socket] = co_await loop->acceptor.async_accept(strand, kTuple);
        if (loop->stopping) break;
        if (error) {
            if (is_resource_error(error)) {
                loop->wake.expires_after(std::chrono::milliseconds{50});
                co_await loop->wake.async_wait(kTuple);
            }
            continue;
        }
        loop->active.fetch_add(1);
        asio::co_spawn(strand, serve_counted(std::move(socket), routes, limits, loop), asio::detached);
    }
    std::error_code ignored;
    loop->acceptor.close(ignored);
}

}  // namespace fl::bridge
