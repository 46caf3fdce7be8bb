// Blocking calls from coroutines: what comes back, on which thread, and how long the caller's
// context is held for a call whose caller was dropped.
#include "async/blocking_call.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace fl::async {
namespace {

using namespace std::chrono_literals;

TEST(BlockingCall, ResultsVoidAndExceptionsComeBackOnTheCallersThread) {
    asio::thread_pool pool{2};
    asio::io_context io;
    const auto io_thread = std::this_thread::get_id();
    std::optional<std::string> text;
    bool ran_void = false, caught = false, all_on_io_thread = true;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        text = co_await run_blocking(pool, [&] {
            EXPECT_NE(std::this_thread::get_id(), io_thread) << "the work runs on the pool";
            return std::string("done");
        });
        all_on_io_thread &= std::this_thread::get_id() == io_thread;
        co_await run_blocking(pool, [&] { ran_void = true; });
        all_on_io_thread &= std::this_thread::get_id() == io_thread;
        try {
            co_await run_blocking(pool, []() -> int { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error& error) {
            caught = std::string(error.what()) == "refused";
        }
        all_on_io_thread &= std::this_thread::get_id() == io_thread;
    }, asio::detached);
    // The context has nothing else to do: the calls themselves keep run() going.
    io.run();
    EXPECT_EQ(text, "done");
    EXPECT_TRUE(ran_void);
    EXPECT_TRUE(caught);
    EXPECT_TRUE(all_on_io_thread);
    // The pool thread lets go of the context's work before it takes the call off the count (so
    // that a context waited for is never touched again), so the count may end a moment after
    // run() has returned; it must end all the same.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (pending_blocking_calls(io) != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(pending_blocking_calls(io), 0u);
}

TEST(BlockingCall, AStoppedContextIsHeldUntilItsCallsHavePostedTheirResults) {
    asio::thread_pool pool{1};
    auto io = std::make_unique<asio::io_context>();
    std::promise<void> release;
    std::atomic<bool> resumed = false;
    asio::co_spawn(*io, [&]() -> asio::awaitable<void> {
        // Named: GCC 12 may destroy a temporary of a co_await expression twice.
        auto held = [gate = release.get_future().share()] { gate.wait(); };
        co_await run_blocking(pool, std::move(held));
        resumed = true;
    }, asio::detached);
    std::thread runner([&] { io->run(); });
    while (pending_blocking_calls(*io) == 0) std::this_thread::sleep_for(1ms);
    io->stop();  // the caller is dropped while its call runs, as a bridge that stops
    runner.join();
    EXPECT_EQ(pending_blocking_calls(*io), 1u);

    std::thread ends_later([&] {
        std::this_thread::sleep_for(50ms);
        release.set_value();
    });
    const auto waited_from = std::chrono::steady_clock::now();
    wait_for_blocking_calls(*io);
    EXPECT_GE(std::chrono::steady_clock::now() - waited_from, 40ms);
    EXPECT_EQ(pending_blocking_calls(*io), 0u);
    io.reset();  // the queued result goes with the context, never touching freed memory
    ends_later.join();
    pool.join();
    EXPECT_FALSE(resumed);
}


// A process that ends while a pool it made before its first call still runs that call: the
// pool, a static made first, is destroyed last, and the call it finishes then must still find
// its count (it once found it destroyed, and the program crashed after its tests had passed).
TEST(BlockingCallDeathTest, AProcessEndingWhileACallRunsEndsCleanly) {
    // A fresh process: no count made by another test. The style is put back for later tests.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static asio::thread_pool pool{1};  // made before the first call, as a program's own pool
            auto* io = new asio::io_context;   // a context that outlives the program's end
            std::atomic<bool> started = false;
            asio::co_spawn(*io, [&]() -> asio::awaitable<void> {
                auto slow = [&started] {
                    started = true;
                    std::this_thread::sleep_for(200ms);
                };
                co_await run_blocking(pool, std::move(slow));
            }, asio::detached);
            std::thread([io] { io->run(); }).detach();
            while (!started) std::this_thread::sleep_for(1ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace fl::async
