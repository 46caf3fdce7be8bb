/*
 * Shares one flag between a sending side and its receivers, and the flag goes from false to true
 * but not back. on_stop parks its callback while the flag is false, and stop takes the parked list
 * and runs it. Both decide under the same mutex, so a callback racing with the stop is either
 * parked in time or run by its own caller.
 */
#include "tether/stop_signal.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace fl::tether {

namespace detail {

struct StopFlag {
    std::mutex mutex;
    bool stopped = false;
    std::vector<std::function<void()>> waiting;

    void stop() {
        std::vector<std::function<void()>> woken;
        {
            std::lock_guard lock(mutex);
            if (stopped) return;
            stopped = true;
            woken.swap(waiting);
        }
        // Outside the lock: a waiter may read the flag or register again.
        for (auto& wake : woken) wake();
    }
};

}  // namespace detail

bool StopReceiver::stop_requested() const {
    std::lock_guard lock(flag_->mutex);
    return flag_->stopped;
}

void StopReceiver::on_stop(std::function<void()> on_stop) const {
    {
        std::lock_guard lock(flag_->mutex);
        if (!flag_->stopped) {
            flag_->waiting.push_back(std::move(on_stop));
            return;
        }
    }
    on_stop();
}

StopSignal::StopSignal() : flag_(std::make_shared<detail::StopFlag>()) {}

StopSignal::~StopSignal() {
    if (flag_) flag_->stop();
}

StopSignal& StopSignal::operator=(StopSignal&& other) noexcept {
    if (this != &other) {
        // The flag being replaced is stopped first, since its receivers lose their sender here.
        if (flag_) flag_->stop();
        flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
}

void send_stop_signal(StopSignal& signal) {
    if (signal.flag_) signal.flag_->stop();
}

}  // namespace fl::tether
