#include "tasks.hpp"

#include <algorithm>

namespace fl::finder_extension {

ThreadTasks::ThreadTasks(unsigned threads, platform::Clock& clock) : clock_(clock) {
    for (unsigned i = 0; i < std::max(1U, threads); ++i) workers_.emplace_back([this] { work(); });
    timer_thread_ = std::thread([this] { time(); });
}

ThreadTasks::~ThreadTasks() {
    {
        const std::lock_guard hold{mutex_};
        stopping_ = true;
        timers_.clear();
    }
    ready_.notify_all();
    timers_changed_.notify_all();
    timer_thread_.join();
    for (auto& worker : workers_) worker.join();
}

void ThreadTasks::spawn(std::function<void()> task) {
    {
        const std::lock_guard hold{mutex_};
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void ThreadTasks::after(std::chrono::nanoseconds delay, std::function<void()> task) {
    {
        const std::lock_guard hold{mutex_};
        if (stopping_) return;
        timers_.push_back({clock_.monotonic_now() + delay, std::move(task)});
    }
    timers_changed_.notify_one();
}

void ThreadTasks::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock hold{mutex_};
            ready_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

void ThreadTasks::time() {
    std::unique_lock hold{mutex_};
    while (!stopping_) {
        const auto now = clock_.monotonic_now();
        auto due = std::ranges::partition(timers_, [&](const Timer& t) { return t.due > now; });
        if (due.begin() != timers_.end()) {
            for (auto it = due.begin(); it != timers_.end(); ++it) queue_.push_back(std::move(it->task));
            timers_.erase(due.begin(), timers_.end());
            ready_.notify_all();
            continue;
        }
        // The clock may be a fake one, so wake at least every 10 ms to look at it again.
        auto wait = std::chrono::milliseconds{10};
        if (!timers_.empty()) {
            const auto next = std::ranges::min_element(timers_, {}, &Timer::due)->due - now;
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(next));
        }
        timers_changed_.wait_for(hold, wait);
    }
}

void ManualTasks::spawn(std::function<void()> task) {
    const std::lock_guard hold{mutex_};
    ready_.push_back(std::move(task));
}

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
        task();
        ++ran;
    }
}

std::size_t ManualTasks::advance(std::chrono::nanoseconds step) {
    clock_.advance(step);
    {
        const std::lock_guard hold{mutex_};
        const auto now = clock_.monotonic_now();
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

}  // namespace fl::finder_extension
