/*
 * Repeats refresh passes until the drive stops, waiting on one channel that both a finished pass
 * and the stop write to. The loop thus wakes for whichever comes first and checks for the stop
 * after each wait.
 */
#include "finder/bridge_loop.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/experimental/concurrent_channel.hpp>
#pragma GCC diagnostic pop

namespace fl::finder {

namespace {

// Errors come back as part of the result instead of being thrown, so a cancelled wait does not end
// the loop.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
using Wake = asio::experimental::concurrent_channel<void(asio::error_code, int)>;

}  // namespace

asio::awaitable<void> run_bridge_loop(std::shared_ptr<FinderBridgeState> state, platform::StopReceiver stop) {
    const auto executor = co_await asio::this_coro::executor;
    // Woken by the end of a pass and by the stop, whichever thread sends them.
    auto wake = std::make_shared<Wake>(executor, 1);
    const auto subscription = stop.on_stop([wake] { wake->try_send(asio::error_code{}, 0); });
    asio::steady_timer pause(executor);
    using namespace asio::experimental::awaitable_operators;
    while (!stop.stop_requested()) {
        auto pass = [state, stop, wake]() -> asio::awaitable<void> {
            co_await run_bridge_pass(state, stop);
            wake->try_send(asio::error_code{}, 0);
        };
        asio::co_spawn(executor, pass, asio::detached);
        co_await wake->async_receive(kTuple);
        if (stop.stop_requested()) break;
        pause.expires_after(bridge_loop_pause);
        // The first wait to finish cancels the other, so a stop during the pause ends it early.
        co_await (pause.async_wait(kTuple) || wake->async_receive(kTuple));
    }
}

}  // namespace fl::finder
