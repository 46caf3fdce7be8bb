#include "platform/clock.hpp"

#include <gtest/gtest.h>

namespace fl::platform {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleepingAdvancesBothClocks) {
    FakeClock clock;
    const auto wall = clock.wall_now();
    const auto mono = clock.monotonic_now();
    clock.sleep_for(1500ms);
    EXPECT_EQ(clock.wall_now() - wall, 1500ms);
    EXPECT_EQ(clock.monotonic_now() - mono, 1500ms);
}

TEST(Clock, TimesBeforeTheEpochCountAsZero) {
    FakeClock clock;
    clock.set_wall(Clock::WallTime{} - 10s);
    EXPECT_EQ(clock.unix_seconds(), 0);
    EXPECT_EQ(clock.unix_millis(), 0);
    clock.set_wall(Clock::WallTime{} + 2500ms);
    EXPECT_EQ(clock.unix_seconds(), 2);
    EXPECT_EQ(clock.unix_millis(), 2500);
}

}  // namespace
}  // namespace fl::platform
