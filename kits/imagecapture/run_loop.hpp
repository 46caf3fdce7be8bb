#pragma once
// The main run loop of a camera program: one thread runs every callback, every completion and
// every delayed piece of work, one at a time, so the program's own state needs no lock.
// Backends that work on threads of their own hand their results over with post().
#include "platform/clock.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <map>
#include <utility>

namespace fl::imagecapture {

class RunLoop {
public:
    using Work = std::function<void()>;

    // Deadlines are read from clock's monotonic time, so a test can step time by hand.
    explicit RunLoop(platform::Clock& clock);
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Queues work to run as soon as the loop gets to it, after work posted before. Any thread.
    void post(Work work);
    // Queues work to run once delay has passed on the clock. Any thread.
    void post_after(std::chrono::nanoseconds delay, Work work);

    // Runs work as it falls due until stop() is called. Waits in real time, so use it with a
    // real clock; a test with a fake clock drives the loop through run_due() instead.
    void run();
    // Makes run() return after the work it is running. Any thread.
    void stop();

    // Runs, in order, every piece of work that is due now, including work that it posts and
    // that is due at once. Answers how many ran.
    std::size_t run_due();
    // When the earliest queued work falls due; nothing when the queue is empty.
    std::optional<platform::Clock::MonoTime> next_deadline() const;

private:
    // Ordered by deadline, then by the order of posting.
    using Key = std::pair<platform::Clock::MonoTime, std::uint64_t>;

    void push(platform::Clock::MonoTime due, Work work);
    // Takes the earliest entry when it is due; the caller holds the lock.
    std::optional<Work> take_due_locked();

    platform::Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, Work> queue_;
    std::uint64_t next_order_ = 0;
    bool stopping_ = false;
};

}  // namespace fl::imagecapture
