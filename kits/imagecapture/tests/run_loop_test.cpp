/*
 * Checks the order in which queued work runs and how run() ends. The ordering test steps a fake
 * clock by hand and drives the loop with run_due(); the other two need the system clock and a
 * second thread, because run() waits in real time.
 */
#include "imagecapture/run_loop.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace fl::imagecapture {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, RunsWorkInDeadlineThenPostingOrder) {
    platform::FakeClock clock;
    RunLoop loop(clock);
    std::string order;
    loop.post_after(2s, [&] { order += "c"; });
    loop.post_after(1s, [&] { order += "b1"; });
    loop.post_after(1s, [&] { order += "b2"; });
    loop.post([&] {
        order += "a";
        loop.post([&] { order += "a'"; });  // due at once: runs in the same pass
    });
    EXPECT_EQ(loop.run_due(), 2u);
    EXPECT_EQ(order, "aa'");
    clock.advance(999ms);
    // At 999 ms the work due after 1 s must still wait; one more millisecond releases b1 and b2
    // together.
    EXPECT_EQ(loop.run_due(), 0u);
    clock.advance(1ms);
    EXPECT_EQ(loop.run_due(), 2u);
    EXPECT_EQ(order, "aa'b1b2");
    EXPECT_EQ(loop.next_deadline(), clock.monotonic_now() + 1s);
    clock.advance(1s);
    loop.run_due();
    EXPECT_EQ(order, "aa'b1b2c");
    EXPECT_FALSE(loop.next_deadline());
}

TEST(RunLoop, RunTakesWorkFromOtherThreadsUntilStopped) {
    RunLoop loop(platform::system_clock());
    // A plain int is enough: both increments run on the thread inside run(), not on the poster.
    int ran = 0;
    std::thread poster([&] {
        loop.post([&] { ++ran; });
        loop.post_after(20ms, [&] {
            ++ran;
            loop.stop();
        });
    });
    loop.run();
    poster.join();
    EXPECT_EQ(ran, 2);
}

TEST(RunLoop, AStopBeforeRunIsKept) {
    RunLoop loop(platform::system_clock());
    loop.stop();
    std::promise<void> returned;
    auto done = returned.get_future();
    std::thread runner([&] {
        loop.run();
        returned.set_value();
    });
    // The wait is bounded, so a run() that never returns shows up as a failed check.
    const bool at_once = done.wait_for(5s) == std::future_status::ready;
    if (!at_once) loop.stop();  // a stop while running ends it, so the test reports instead of hanging
    runner.join();
    EXPECT_TRUE(at_once) << "run() waited although stop() came first";
}

}  // namespace
}  // namespace fl::imagecapture
