#pragma once
// Where the extension's work runs: unstructured tasks on a pool, tasks that start after a delay
// measured on the injected clock, tasks that run only while their owner lives, and groups that
// run at most a bounded number of children at once. Tests use ManualTasks, which runs nothing
// until told and moves time only when told.
#include "platform/clock.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
    // Runs task once delay has passed on the clock; a pool that shuts down first drops it.
    virtual void after(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
};

// Runs work with its owner locked, or not at all when the owner is gone by then.
template <class Owner, class Work>
void spawn_owned(Tasks& tasks, const std::shared_ptr<Owner>& owner, Work work) {
    tasks.spawn([weak = std::weak_ptr<Owner>(owner), work = std::move(work)]() mutable {
        if (auto locked = weak.lock()) work(*locked);
    });
}
template <class Owner, class Work>
void after_owned(Tasks& tasks, std::chrono::nanoseconds delay, const std::shared_ptr<Owner>& owner, Work work) {
    tasks.after(delay, [weak = std::weak_ptr<Owner>(owner), work = std::move(work)]() mutable {
        if (auto locked = weak.lock()) work(*locked);
    });
}

// An Asio thread pool; timers wait in one queue ordered by the clock's monotonic time and served
// by a single Asio timer, not a thread of their own.
class AsioTasks final : public Tasks {
public:
    explicit AsioTasks(unsigned threads = 4, platform::Clock& clock = platform::system_clock());
    ~AsioTasks() override;  // drops timers not yet due, finishes what was spawned, joins
    void spawn(std::function<void()> task) override;
    void after(std::chrono::nanoseconds delay, std::function<void()> task) override;

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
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

// Children that end by calling the function they are handed, at most `limit` running at once;
// the rest wait their turn in the order they were added. Once close() has been called and every
// child has ended, `done` runs exactly once, on the thread of the last child to end (or at once).
class TaskGroup {
public:
    using Child = std::function<void(std::function<void()> ended)>;
    static std::shared_ptr<TaskGroup> make(Tasks& tasks, std::size_t limit);

    void add(Child child);
    void close(std::function<void()> done);
    std::size_t most_at_once() const;

private:
    TaskGroup(Tasks& tasks, std::size_t limit) : tasks_(tasks), limit_(limit == 0 ? 1 : limit) {}
    void start(Child child);
    void ended();

    Tasks& tasks_;
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::deque<Child> waiting_;
    std::size_t running_ = 0;
    std::size_t most_ = 0;
    std::function<void()> done_;
    bool closed_ = false;
    std::weak_ptr<TaskGroup> self_;
};

}  // namespace fl::finder_extension
