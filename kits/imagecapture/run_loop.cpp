/*
 * Work sits in one map sorted by deadline and posting number, so its first entry is the next to
 * run. post() and post_after() both insert through push(), while run() and run_due() both take
 * entries through take_due_locked() and call them with the mutex released.
 */
#include "imagecapture/run_loop.hpp"

#include <utility>

namespace fl::imagecapture {

RunLoop::RunLoop(platform::Clock& clock) : clock_(clock) {}

void RunLoop::post(Work work) { push(clock_.monotonic_now(), std::move(work)); }

void RunLoop::post_after(std::chrono::nanoseconds delay, Work work) {
    push(clock_.monotonic_now() + delay, std::move(work));
}

void RunLoop::push(platform::Clock::MonoTime due, Work work) {
    {
        std::lock_guard lock(mutex_);
        queue_.emplace(Key{due, next_order_++}, std::move(work));
    }
    wake_.notify_one();
}

std::optional<RunLoop::Work> RunLoop::take_due_locked() {
    if (queue_.empty() || queue_.begin()->first.first > clock_.monotonic_now()) return std::nullopt;
    const auto first = queue_.begin();
    std::optional<Work> work{std::move(first->second)};
    queue_.erase(first);
    return work;
}

void RunLoop::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (auto work = take_due_locked()) {
            // Unlocked while the work runs, because work may itself call post() or stop(), which
            // lock this same non-recursive mutex.
            lock.unlock();
            (*work)();
            lock.lock();
            continue;
        }
        if (queue_.empty()) {
            wake_.wait(lock);
        } else {
            // A push() or stop() ends this wait early and the loop then looks again, so work
            // posted meanwhile with an earlier deadline is not held up.
            wake_.wait_for(lock, queue_.begin()->first.first - clock_.monotonic_now());
        }
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

std::size_t RunLoop::run_due() {
    std::size_t ran = 0;
    std::unique_lock lock(mutex_);
    while (auto work = take_due_locked()) {
        lock.unlock();
        (*work)();
        ++ran;
        lock.lock();
    }
    return ran;
}

std::optional<platform::Clock::MonoTime> RunLoop::next_deadline() const {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first.first;
}

}  // namespace fl::imagecapture
