#pragma once
// Time as the rest of the back end sees it. Everything that waits or stamps goes through a
// Clock so that timers of seconds and minutes can be tested in microseconds.
#include <chrono>
#include <cstdint>
#include <mutex>

namespace fl::platform {

class Clock {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using MonoTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual WallTime wall_now() const = 0;
    virtual MonoTime monotonic_now() const = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;

    // Whole Unix seconds; a clock before 1970 counts as 0.
    std::int64_t unix_seconds() const;
    // Milliseconds since the Unix epoch; a clock before 1970 counts as 0.
    std::int64_t unix_millis() const;
};

// The real clocks of the machine.
class SystemClock final : public Clock {
public:
    WallTime wall_now() const override;
    MonoTime monotonic_now() const override;
    void sleep_for(std::chrono::nanoseconds duration) override;
};

// The process-wide real clock, for code that is not handed one.
Clock& system_clock();

// A clock that moves only when told. sleep_for advances it at once, so code that sleeps in a
// loop runs through its schedule without waiting; advance() lets a test step time by hand.
class FakeClock final : public Clock {
public:
    explicit FakeClock(WallTime wall_start = WallTime{std::chrono::seconds{1'700'000'000}});

    WallTime wall_now() const override;
    MonoTime monotonic_now() const override;
    void sleep_for(std::chrono::nanoseconds duration) override;

    void advance(std::chrono::nanoseconds duration);
    void set_wall(WallTime wall);

private:
    mutable std::mutex mutex_;
    WallTime wall_;
    MonoTime mono_;
};

}  // namespace fl::platform
