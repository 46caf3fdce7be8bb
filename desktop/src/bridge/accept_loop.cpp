#include "bridge/accept_loop.hpp"

#include "bridge/asio.hpp"
#include "platform/detached_spawn.hpp"

#include <atomic>

namespace fl::bridge {

namespace {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The loop's own state, shared with the stop callback and with the wake-ups of the slots.
struct LoopState {
    LoopState(asio::ip::tcp::acceptor accepting, asio::any_io_executor loop_executor)
        : acceptor(std::move(accepting)), executor(std::move(loop_executor)), wake(executor) {}
    asio::ip::tcp::acceptor acceptor;
    asio::any_io_executor executor;  // where the loop runs; everything below is touched only there
    asio::steady_timer wake;         // waits for a free slot, or the pause after a failed accept
    bool stopping = false;
};

// Errors that repeat at once while the process is out of descriptors or memory: pausing
// briefly keeps a failing accept from spinning a core.
bool is_resource_error(const std::error_code& error) {
    return error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system ||
           error == std::errc::no_buffer_space || error == std::errc::not_enough_memory;
}

void wake_up(const std::shared_ptr<LoopState>& loop) {
    asio::post(loop->executor, [loop] { loop->wake.cancel(); });
}

// Waits until a slot is free and takes it; false when the loop was stopped meanwhile.
asio::awaitable<bool> take_slot(const std::shared_ptr<LoopState>& loop, ConnectionSlots& slots) {
    while (!loop->stopping) {
        if (slots.try_take()) co_return true;
        slots.on_free([weak = std::weak_ptr<LoopState>(loop)] {
            if (auto alive = weak.lock()) wake_up(alive);
        });
        // The wake-up cannot run before this wait starts: it is posted to this executor.
        if (slots.try_take()) co_return true;
        loop->wake.expires_at(asio::steady_timer::time_point::max());
        co_await loop->wake.async_wait(kTuple);
    }
    co_return false;
}

asio::awaitable<void> serve_counted(asio::ip::tcp::socket socket, std::shared_ptr<const BridgeRoutes> routes,
                                    BridgeLimits limits, std::shared_ptr<ConnectionSlots> slots) {
    co_await handle_bridge_connection(std::move(socket), std::move(routes), limits);
    slots->give_back();
}

}  // namespace

asio::awaitable<void> run_accept_loop(asio::ip::tcp::acceptor acceptor, std::shared_ptr<const BridgeRoutes> routes,
                                      platform::StopReceiver stop, BridgeLimits limits,
                                      std::shared_ptr<ConnectionSlots> slots, ConnectionExecutor connections) {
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
        // Own strand: one per connection, made before the accept so the socket lives on it.
        const asio::any_io_executor executor =
            connections == ConnectionExecutor::OwnStrand
                ? asio::any_io_executor{asio::make_strand(loop->acceptor.get_executor())}
                : loop->executor;
        auto [error, socket] = co_await loop->acceptor.async_accept(executor, kTuple);
        if (!error) platform::set_close_on_exec(socket.native_handle());
        if (loop->stopping) break;
        if (error) {
            if (is_resource_error(error)) {
                loop->wake.expires_after(std::chrono::milliseconds{50});
                co_await loop->wake.async_wait(kTuple);
            }
            continue;
        }
        // The slot is taken after the accept: a loop idling on an empty queue holds none, so it
        // cannot starve a loop whose queue has a connection. Over the limit, the accepted
        // connection waits here unread, as it would have in the listen queue; a stop drops it.
        if (!co_await take_slot(loop, *slots)) break;
        asio::co_spawn(executor, serve_counted(std::move(socket), routes, limits, slots), asio::detached);
    }
    std::error_code ignored;
    loop->acceptor.close(ignored);
}

asio::awaitable<void> bridge_accept_loop(asio::ip::tcp::acceptor acceptor, std::shared_ptr<const BridgeRoutes> routes,
                                         platform::StopReceiver stop, BridgeLimits limits) {
    auto slots = std::make_shared<ConnectionSlots>(limits.max_connections);
    co_await run_accept_loop(std::move(acceptor), std::move(routes), std::move(stop), limits, std::move(slots),
                             ConnectionExecutor::OwnStrand);
}

}  // namespace fl::bridge
