/*
 * Checks that main-queue blocks run in order on the thread iterating GLib's default main context,
 * wake a sleeping loop and survive a throwing neighbour, and that a global-queue block runs on
 * another thread. Main-queue blocks stay pending until a test iterates that context, through the
 * polling helper or a GMainLoop.
 */
#include "fileprovider/dispatch.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace fl::fileprovider {
namespace {

// Iterates the default main context until done() or the deadline.
template <typename Done>
bool run_main_loop_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE makes the iteration return at once when nothing is pending, so the deadline is
        // still checked.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(MainQueue, RunsBlocksInOrderOnTheLoopThreadAndNeverInsideTheCall) {
    std::vector<int> order;
    std::thread::id ran_on;
    main_queue_async([&] { order.push_back(1); });
    EXPECT_TRUE(order.empty());
    // A block queued from another thread joins the same queue behind the first.
    std::thread([&] { main_queue_async([&] { order.push_back(2); }); }).join();
    // The join above guarantees that block 2 is already queued, which makes 1, 2, 3 the one
    // correct order.
    main_queue_async([&] {
        order.push_back(3);
        ran_on = std::this_thread::get_id();
    });
    ASSERT_TRUE(run_main_loop_until([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainQueue, WakesALoopThatSleepsInAnotherThread) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::atomic<bool> ran{false};
    std::thread other([&] {
        // The pause lets the loop below fall asleep first. It has no deadline, so a missed wake-up
        // would show as a hang.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        main_queue_async([&] {
            ran = true;
            g_main_loop_quit(loop);
        });
    });
    g_main_loop_run(loop);  // sleeps until the block arrives
    other.join();
    g_main_loop_unref(loop);
    EXPECT_TRUE(ran);
}

TEST(MainQueue, AThrowingBlockDoesNotStopTheQueue) {
    bool after = false;
    // The exception has to be caught by the queue itself; the second block running is the proof.
    main_queue_async([] { throw std::runtime_error("boom"); });
    main_queue_async([&] { after = true; });
    EXPECT_TRUE(run_main_loop_until([&] { return after; }));
}

TEST(GlobalQueue, RunsTheBlockOnAnotherThread) {
    std::promise<std::thread::id> ran_on;
    global_queue_async([&] { ran_on.set_value(std::this_thread::get_id()); });
    auto future = ran_on.get_future();
    // The bounded wait turns a block that never runs into a failure, where get() alone would block
    // forever.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace fl::fileprovider
