/*
 * Tests the clocks that tick while somebody holds them, and the one keep-awake activity they
 * share. A ClockThread counts its starts and stops; while it has holders it keeps StayAwake
 * engaged, which in turn holds an activity from the keeper. CountingKeeper sits at the end of that
 * chain and shows what was begun and what is still held. The tick functions are also run directly,
 * without a thread.
 */
#include "storage/heartbeat.hpp"

#include "support/recording_events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace fl::storage {
namespace {

using namespace std::chrono_literals;

// Counts the activities it hands out and how many are still held.
class CountingKeeper final : public platform::ActivityKeeper {
public:
    // Its lifetime is the count: destroying the returned pointer ends the activity. It refers to
    // the keeper's counter, so the keeper must outlive it.
    struct Held final : platform::HeldActivity {
        explicit Held(std::atomic<int>& live) : live_(live) { ++live_; }
        ~Held() override { --live_; }
        std::atomic<int>& live_;
    };
    std::unique_ptr<platform::HeldActivity> begin_activity(std::string_view reason) override {
        ++begun;
        last_reason = std::string{reason};
        return std::make_unique<Held>(live);
    }
    std::atomic<int> begun{0};
    std::atomic<int> live{0};
    std::string last_reason;
};

TEST(HeartbeatInterval, HasAFloorAndADefault) {
    EXPECT_EQ(heartbeat_interval(500), 2000ms);
    EXPECT_EQ(heartbeat_interval(15000), 15000ms);
    EXPECT_EQ(heartbeat_interval(std::nullopt), 10000ms);
    // The largest unsigned value does not fit a signed count of milliseconds; converted directly
    // it would turn negative, so it has to be limited first.
    EXPECT_GT(heartbeat_interval(std::numeric_limits<std::uint64_t>::max()), 0ms);
}

// The clock is declared last and so destroyed first, while the counter and the StayAwake its
// thread uses still exist.
class Clocks : public ::testing::Test {
protected:
    CountingKeeper keeper;
    StayAwake stay_awake{keeper};
    std::atomic<int> ticks{0};
    ClockThread clock{[this] { ++ticks; }, stay_awake};
};

TEST_F(Clocks, FirstStartTicksAtOnceThenEveryInterval) {
    clock.start(20ms);
    std::this_thread::sleep_for(110ms);
    clock.stop();
    // Ticks at 0, 20, 40, 60, 80 and 100 ms would make six; the bounds leave room for a slow
    // machine.
    EXPECT_GE(ticks.load(), 3);
    EXPECT_LE(ticks.load(), 7);
}

TEST_F(Clocks, CountedStartsAndStops) {
    clock.start(10s);
    clock.start(10s);  // a later holder ticks once now
    EXPECT_EQ(clock.holders(), 2u);
    clock.stop();
    EXPECT_EQ(clock.holders(), 1u);
    EXPECT_TRUE(stay_awake.holds_activity());
    clock.stop();
    clock.stop();  // a third stop does nothing
    EXPECT_EQ(clock.holders(), 0u);
    EXPECT_FALSE(stay_awake.holds_activity());
    EXPECT_EQ(keeper.last_reason, "Ferry Lane is uploading");
}

TEST_F(Clocks, StoppedThreadEndsWithoutWaitingForItsInterval) {
    clock.start(1h);
    std::this_thread::sleep_for(20ms);
    const int before = ticks.load();
    clock.stop();
    // A stop then a start within one interval: the old thread must not tick again.
    clock.start(1h);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks.load(), before + 1);  // only the new thread's first tick
    clock.stop();
}

// The hour-long interval means the threads can finish quickly only if stop() does not wait for a
// tick.
TEST_F(Clocks, InterleavedStartsAndStopsFromManyThreadsLeaveNothingHeld) {
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t)
        callers.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                clock.start(1h);
                clock.stop();
            }
        });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(clock.holders(), 0u);
    EXPECT_FALSE(stay_awake.holds_activity());
}

TEST(StayAwakeShared, BothClocksHoldOneActivity) {
    CountingKeeper keeper;
    StayAwake stay_awake{keeper};
    ClockThread heartbeat{[] {}, stay_awake};
    ClockThread pulse{[] {}, stay_awake};
    heartbeat.start(1h);
    pulse.start(1h);
    // The second clock joins the activity the first began, and the activity ends only when both
    // have stopped.
    EXPECT_EQ(keeper.begun.load(), 1);
    heartbeat.stop();
    EXPECT_EQ(keeper.live.load(), 1);
    pulse.stop();
    EXPECT_EQ(keeper.live.load(), 0);
}

TEST(PulseTick, EmitsThenPollsTheMainWindow) {
    testing::RecordingEvents events;
    int polls = 0;
    // The call returns the tick function; the extra parentheses run it once.
    upload_pulse_tick(events, [&] { ++polls; })();
    watch_heartbeat_tick(events)();
    ASSERT_EQ(events.events().size(), 2u);
    EXPECT_EQ(events.events()[0].name, "upload-heartbeat");
    EXPECT_EQ(events.events()[1].name, "watch-heartbeat");
    EXPECT_EQ(polls, 1);
}

}  // namespace
}  // namespace fl::storage
