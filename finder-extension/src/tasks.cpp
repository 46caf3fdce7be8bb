/*
 * Runs tasks on an Asio pool, or by hand for tests, and bounds how many children of a group run at
 * once. In the pool, a delayed task goes to a strand that owns the timer queue, and serve() moves
 * it to the worker threads when it is due. ManualTasks keeps ready and delayed tasks in two lists
 * that move only when run_pending() or advance() is called. TaskGroup sits on top of either: it
 * starts children through spawn() and counts them by the function each one calls at its end.
 */
#include "tasks.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <map>

namespace fl::finder_extension {

namespace {
// A clock that is not the machine's may jump, so its timers look at it this often.
constexpr auto kFakeClockLook = std::chrono::milliseconds{10};
}  // namespace

// The strand and the timer are built from threads, so threads must stay declared before them.
struct AsioTasks::Pool {
    platform::Clock& clock;
    const bool machine_clock;
    asio::thread_pool threads;
    asio::strand<asio::thread_pool::executor_type> timer_strand{threads.get_executor()};
    asio::steady_timer wake{timer_strand};
    std::multimap<platform::Clock::MonoTime, std::function<void()>> timers;  // on timer_strand only
    std::atomic<bool> stopping{false};

    Pool(unsigned count, platform::Clock& c)
        : clock(c), machine_clock(dynamic_cast<platform::SystemClock*>(&c) != nullptr), threads(std::max(1U, count)) {}

    // On timer_strand: hands what is due to the pool and waits for the next entry.
    void serve() {
        if (stopping.load()) return;
        const auto now = clock.monotonic_now();
        // upper_bound takes in entries due exactly now; entries with equal times keep the order in
        // which they were added.
        const auto end = timers.upper_bound(now);
        for (auto it = timers.begin(); it != end; ++it) asio::post(threads, std::move(it->second));
        timers.erase(timers.begin(), end);
        if (timers.empty()) {
            wake.cancel();
            return;
        }
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(timers.begin()->first - now);
        // On another clock a timer due in 5 s is looked at again after 10 ms, while one due in 3
        // ms waits just those 3 ms.
        if (!machine_clock) wait = std::min<std::chrono::nanoseconds>(wait, kFakeClockLook);
        // Setting a new expiry cancels a wait still pending; its handler then gets an error and
        // does not call serve() again.
        wake.expires_after(wait);
        wake.async_wait([this](const std::error_code& error) {
            if (!error) serve();
        });
    }
};

AsioTasks::AsioTasks(unsigned threads, platform::Clock& clock) : pool_(std::make_unique<Pool>(threads, clock)) {}

AsioTasks::~AsioTasks() {
    // Set before the queue is cleared, so an after() already on its way to the strand drops its
    // task instead of refilling the queue.
    pool_->stopping.store(true);
    // Posted because timers and wake belong to the strand. A pending wait counts as work for the
    // pool, so without the cancel the join would last until the timer fired.
    asio::post(pool_->timer_strand, [pool = pool_.get()] {
        pool->timers.clear();
        pool->wake.cancel();
    });
    pool_->threads.join();
}

void AsioTasks::spawn(std::function<void()> task) {
    if (pool_->stopping.load()) return;
    asio::post(pool_->threads, std::move(task));
}

void AsioTasks::after(std::chrono::nanoseconds delay, std::function<void()> task) {
    if (pool_->stopping.load()) return;
    // The due time is fixed in the caller, so time spent waiting for the strand does not lengthen
    // the delay.
    asio::post(pool_->timer_strand, [pool = pool_.get(), due = pool_->clock.monotonic_now() + delay,
                                     task = std::move(task)]() mutable {
        if (pool->stopping.load()) return;
        pool->timers.emplace(due, std::move(task));
        pool->serve();
    });
}

void ManualTasks::spawn(std::function<void()> task) {
    const std::lock_guard hold{mutex_};
    ready_.push_back(std::move(task));
}

// Even a delay of zero waits for advance(), since run_pending() does not look at the timers.
void ManualTasks::after(std::chrono::nanoseconds delay, std::function<void()> task) {
    const std::lock_guard hold{mutex_};
    timers_.push_back({clock_.monotonic_now() + delay, std::move(task)});
}

std::size_t ManualTasks::run_pending() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard hold{mutex_};
            if (ready_.empty()) return ran;
            task = std::move(ready_.front());
            ready_.pop_front();
        }
        // Runs without the lock, so the task may itself call spawn() or after().
        task();
        ++ran;
    }
}

std::size_t ManualTasks::advance(std::chrono::nanoseconds step) {
    clock_.advance(step);
    {
        const std::lock_guard hold{mutex_};
        const auto now = clock_.monotonic_now();
        // Puts timers still to come first and the due ones behind them, each part in the order
        // added. Two timers added as due at 20 and then at 10 therefore run in that order once the
        // clock reaches 25.
        auto due = std::ranges::stable_partition(timers_, [&](const Timer& t) { return t.due > now; });
        for (auto it = due.begin(); it != timers_.end(); ++it) ready_.push_back(std::move(it->task));
        timers_.erase(due.begin(), timers_.end());
    }
    return run_pending();
}

std::size_t ManualTasks::timers() const {
    const std::lock_guard hold{mutex_};
    return timers_.size();
}

std::shared_ptr<TaskGroup> TaskGroup::make(Tasks& tasks, std::size_t limit) {
    std::shared_ptr<TaskGroup> group{new TaskGroup(tasks, limit)};
    // A weak reference, as a shared one would keep the group alive for good.
    group->self_ = group;
    return group;
}

void TaskGroup::add(Child child) {
    {
        const std::lock_guard hold{mutex_};
        if (running_ >= limit_) {
            waiting_.push_back(std::move(child));
            return;
        }
        // The slot is taken under the lock, before the child starts, so adds from several threads
        // cannot exceed the limit.
        most_ = std::max(most_, ++running_);
    }
    start(std::move(child));
}

void TaskGroup::start(Child child) {
    // The child keeps its group alive until it has ended.
    tasks_.spawn([self = self_.lock(), child = std::move(child)] {
        // Shared by all copies of the function the child gets, so calling it more than once frees
        // one slot only. That function also holds the group, which covers a child that ends long
        // after its task has returned.
        auto once = std::make_shared<std::once_flag>();
        child([self, once] { std::call_once(*once, [&] { self->ended(); }); });
    });
}

void TaskGroup::ended() {
    Child next;
    std::function<void()> done;
    {
        const std::lock_guard hold{mutex_};
        // A waiting child takes over the slot, so running_ stays as it is: with a limit of 2 and
        // three children added, the first to end starts the third and the count remains 2.
        if (!waiting_.empty()) {
            next = std::move(waiting_.front());
            waiting_.pop_front();
        } else if (--running_ == 0 && closed_) {
            done = std::move(done_);
        }
    }
    // Both calls come after the lock is released, because the code they reach may call back into
    // the group.
    if (next) start(std::move(next));
    if (done) done();
}

// With no child running or waiting, done runs here on the calling thread; otherwise it is kept for
// ended().
void TaskGroup::close(std::function<void()> done) {
    {
        const std::lock_guard hold{mutex_};
        closed_ = true;
        if (running_ != 0 || !waiting_.empty()) {
            done_ = std::move(done);
            return;
        }
    }
    done();
}

std::size_t TaskGroup::most_at_once() const {
    const std::lock_guard hold{mutex_};
    return most_;
}

}  // namespace fl::finder_extension
