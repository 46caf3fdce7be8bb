/*
 * Runs a tick on a detached thread for as long as the clock has holders. Starts and stops change a
 * count under the shared mutex, and a generation number tells each thread whether it still belongs
 * to the current run. The two tick builders supply what is emitted.
 */
#include "storage/heartbeat.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace fl::storage {

std::chrono::milliseconds heartbeat_interval(std::optional<std::uint64_t> interval_ms) {
    constexpr std::uint64_t kMinimum = 2000;
    constexpr std::uint64_t kDefault = 10000;
    // The most milliseconds that still fit in 64 bits as nanoseconds, 9,223,372,036,854. Larger
    // requests are cut to this.
    constexpr std::uint64_t kLongest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000);
    const std::uint64_t chosen = interval_ms ? std::max(*interval_ms, kMinimum) : kDefault;
    return std::chrono::milliseconds{static_cast<std::int64_t>(std::min(chosen, kLongest))};
}

// The tick keeps a reference, so the sink must outlive the clock and its thread.
ClockThread::Tick watch_heartbeat_tick(platform::EventSink& events) {
    return [&events] { events.emit_all("watch-heartbeat", nullptr); };
}

ClockThread::Tick upload_pulse_tick(platform::EventSink& events, std::function<void()> poll_main_window) {
    return [&events, poll = std::move(poll_main_window)] {
        events.emit_all("upload-heartbeat", nullptr);
        if (poll) poll();
    };
}

// Owned jointly by the clock and its detached thread, so the thread can still lock the mutex after
// the clock is gone.
struct ClockThread::Shared {
    Tick tick;
    std::mutex mutex;
    std::condition_variable wake;
    std::uint64_t generation = 0;
    std::uint32_t holders = 0;
    bool running = false;
};

ClockThread::ClockThread(Tick tick, StayAwake& stay_awake)
    : shared_(std::make_shared<Shared>()), stay_awake_(stay_awake) {
    shared_->tick = std::move(tick);
}

// Signals the thread without joining it, so a tick already in progress may finish after this
// returns.
ClockThread::~ClockThread() {
    std::lock_guard lock(shared_->mutex);
    shared_->running = false;
    ++shared_->generation;
    shared_->wake.notify_all();
}

void ClockThread::start(std::chrono::milliseconds interval) {
    std::unique_lock transition(transitions_);
    std::uint64_t generation = 0;
    bool first = false;
    {
        std::lock_guard lock(shared_->mutex);
        first = shared_->holders == 0;
        if (shared_->holders < std::numeric_limits<std::uint32_t>::max()) ++shared_->holders;
        if (first) {
            // A thread busy in its tick during a stop and a new start would find running true
            // again. Its number gives it away: started as 1, it now sees 3 and ends.
            generation = ++shared_->generation;
            shared_->running = true;
        }
    }
    if (!first) {
        // Released first, so that a slow tick does not hold up other starts and stops.
        transition.unlock();
        shared_->tick();  // already running: the new holder gets its tick now
        return;
    }
    stay_awake_.begin_stay_awake();
    // Detached: the thread owns a reference to the shared state and ends at its next wake-up.
    std::thread([shared = shared_, generation, interval] {
        auto current = [&] { return shared->running && shared->generation == generation; };
        shared->tick();
        std::unique_lock lock(shared->mutex);
        while (current()) {
            // True means the run has ended, and false means the interval passed and a tick is due.
            // The tick runs unlocked, so stop() need not wait for it.
            if (shared->wake.wait_for(lock, interval, [&] { return !current(); })) break;
            lock.unlock();
            shared->tick();
            lock.lock();
        }
    }).detach();
}

void ClockThread::stop() {
    const std::lock_guard transition(transitions_);
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->holders == 0) return;
        if (--shared_->holders > 0) return;
        shared_->running = false;
        ++shared_->generation;
        shared_->wake.notify_all();
    }
    stay_awake_.end_stay_awake();
}

std::uint32_t ClockThread::holders() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->holders;
}

}  // namespace fl::storage
