#pragma once
// Where the extension's work runs: unstructured tasks on a pool, and tasks that start after a
// delay measured on the injected clock. Tests use ManualTasks, which runs nothing until told and
// moves time only when told.
#include "platform/clock.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fl::finder_extension {

// Cancels a task from any thread; copies share one flag.
class TaskCancel {
public:
    void cancel() const { flag_->store(true); }
    bool cancelled() const { return flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

class Tasks {
public:
    virtual ~Tasks() = default;
    virtual void spawn(std::function<void()> task) = 0;
    // Runs task once delay has passed; a sleep cut short by shutdown still runs it.
    virtual void after(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
};

// A fixed pool of worker threads and one timer thread on the clock's monotonic time.
class ThreadTasks final : public Tasks {
public:
    explicit ThreadTasks(unsigned threads = 4, platform::Clock& clock = platform::system_clock());
    ~ThreadTasks() override;  // runs what is queued, drops timers not yet due, joins
    void spawn(std::function<void()> task) override;
    void after(std::chrono::nanoseconds delay, std::function<void()> task) override;

private:
    struct Timer {
        platform::Clock::MonoTime due;
        std::function<void()> task;
    };
    void work();
    void time();

    platform::Clock& clock_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable timers_changed_;
    std::deque<std::function<void()>> queue_;
    std::vector<Timer> timers_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread timer_thread_;
};

// Runs tasks only from run_pending(); advance() moves a fake clock and makes due timers ready.
class ManualTasks final : public Tasks {
public:
    explicit ManualTasks(platform::FakeClock& clock) : clock_(clock) {}
    void spawn(std::function<void()> task) override;
    void after(std::chrono::nanoseconds delay, std::function<void()> task) override;
    // Runs ready tasks, also those they spawn, until none is left; how many ran.
    std::size_t run_pending();
    // Moves the clock by step and runs what became due (and what that spawned).
    std::size_t advance(std::chrono::nanoseconds step);
    std::size_t timers() const;

private:
    struct Timer {
        platform::Clock::MonoTime due;
        std::function<void()> task;
    };
    platform::FakeClock& clock_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> ready_;
    std::vector<Timer> timers_;
};

}  // namespace fl::finder_extension
