/*
 * Supplies the real clock and a hand-driven one behind the same interface. The Unix time stamps
 * are derived from the virtual wall_now, so they follow whichever clock is in use.
 */
#include "platform/clock.hpp"

#include <thread>

namespace fl::platform {

namespace {
// duration_cast cuts towards zero, so 1999 ms gives 1 second; negative counts become 0.
template <typename Unit>
std::int64_t since_epoch(Clock::WallTime time) {
    const auto count = std::chrono::duration_cast<Unit>(time.time_since_epoch()).count();
    return count < 0 ? 0 : static_cast<std::int64_t>(count);
}
}  // namespace

std::int64_t Clock::unix_seconds() const { return since_epoch<std::chrono::seconds>(wall_now()); }
std::int64_t Clock::unix_millis() const { return since_epoch<std::chrono::milliseconds>(wall_now()); }

Clock::WallTime SystemClock::wall_now() const { return std::chrono::system_clock::now(); }
Clock::MonoTime SystemClock::monotonic_now() const { return std::chrono::steady_clock::now(); }
void SystemClock::sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

// Built on the first call, which the language makes thread-safe.
Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

// Monotonic time starts at one hour, so subtracting a shorter interval from it stays positive.
FakeClock::FakeClock(WallTime wall_start) : wall_(wall_start), mono_(std::chrono::hours{1}) {}

Clock::WallTime FakeClock::wall_now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

Clock::MonoTime FakeClock::monotonic_now() const {
    std::lock_guard lock(mutex_);
    return mono_;
}

void FakeClock::sleep_for(std::chrono::nanoseconds duration) { advance(duration); }

void FakeClock::advance(std::chrono::nanoseconds duration) {
    // Both times move under one lock, so no reader sees a half-made step.
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    mono_ += duration;
}

// Monotonic time stays put, as when someone resets the machine's clock.
void FakeClock::set_wall(WallTime wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

}  // namespace fl::platform
