#include "platform/stop_signal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fl::platform {
namespace {

TEST(StopSignal, RunsEachCallbackOnceAndALateOneAtOnce) {
    std::vector<std::string> woken;
    StopSender sender;
    const auto receiver = sender.receiver();
    const auto before = receiver.on_stop([&] { woken.push_back("before"); });
    EXPECT_FALSE(receiver.stop_requested());
    sender.request_stop();
    sender.request_stop();
    EXPECT_TRUE(receiver.stop_requested());
    const auto after = receiver.on_stop([&] { woken.push_back("after"); });
    EXPECT_EQ(woken, (std::vector<std::string>{"before", "after"}));
}

TEST(StopSignal, AGoneSenderStopsButAMoveDoesNot) {
    std::vector<std::string> woken;
    std::optional<StopReceiver> orphan;
    std::optional<StopReceiver::Subscription> subscription;
    {
        StopSender sender;
        orphan = sender.receiver();
        subscription = orphan->on_stop([&] { woken.push_back("gone"); });
        StopSender moved = std::move(sender);
        EXPECT_FALSE(orphan->stop_requested());
    }
    EXPECT_TRUE(orphan->stop_requested());
    EXPECT_EQ(woken, (std::vector<std::string>{"gone"}));

    StopSender kept;
    StopSender replaced;
    const auto old_receiver = replaced.receiver();
    replaced = std::move(kept);
    EXPECT_TRUE(old_receiver.stop_requested()) << "the signal a move replaces has lost its sender";
    EXPECT_FALSE(replaced.receiver().stop_requested());
}

TEST(StopSignal, ADroppedSubscriptionIsNotRun) {
    int runs = 0;
    StopSender sender;
    const auto receiver = sender.receiver();
    auto dropped = receiver.on_stop([&] { ++runs; });
    StopReceiver::Subscription moved_twice = std::move(dropped);
    moved_twice = receiver.on_stop([&] { runs += 10; });  // the first one goes here
    sender.request_stop();
    EXPECT_EQ(runs, 10);
}

TEST(StopSignal, ACallbackMaySubscribeAndTheStopMayComeFromAnyThread) {
    StopSender sender;
    const auto receiver = sender.receiver();
    std::atomic<int> runs{0};
    std::optional<StopReceiver::Subscription> nested;
    const auto outer = receiver.on_stop([&] {
        ++runs;
        nested = receiver.on_stop([&] { ++runs; });  // the lock is not held: runs at once
    });
    std::thread stopper([&] { sender.request_stop(); });
    stopper.join();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_TRUE(receiver.stop_requested());
}

}  // namespace
}  // namespace fl::platform
