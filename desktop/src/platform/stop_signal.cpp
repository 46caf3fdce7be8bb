/*
 * Sender, receivers and subscriptions meet in one shared StopState, whose mutex guards the flag
 * and the callback map. stop() sets the flag and empties the map under the lock, then runs the
 * callbacks. on_stop either files a callback under a fresh id or, after a stop, runs it at once.
 */
#include "platform/stop_signal.hpp"

#include <vector>

namespace fl::platform {

void detail::StopState::stop() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopped = true;
        for (auto& [id, callback] : callbacks) due.push_back(std::move(callback));
        callbacks.clear();
    }
    // Outside the lock: a callback may subscribe or unsubscribe.
    for (auto& callback : due) callback();
}

bool StopReceiver::stop_requested() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopped;
}

StopReceiver::Subscription StopReceiver::on_stop(std::function<void()> callback) const {
    Subscription subscription;
    {
        std::lock_guard lock(state_->mutex);
        // The flag test and the registration share one lock, so a stop cannot slip between them
        // and miss the callback.
        if (!state_->stopped) {
            subscription.state_ = state_;
            subscription.id_ = state_->next_id++;
            state_->callbacks.emplace(subscription.id_, std::move(callback));
            return subscription;
        }
    }
    callback();
    return subscription;
}

StopReceiver::Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
    other.state_.reset();
}

StopReceiver::Subscription& StopReceiver::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Takes the old registration along and erases it when this block ends.
        Subscription gone{std::move(*this)};
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.state_.reset();
    }
    return *this;
}

StopReceiver::Subscription::~Subscription() {
    // Holding the state weakly lets a subscription outlive the signal; after a stop the id is
    // already gone and erase does nothing.
    if (auto state = state_.lock()) {
        std::lock_guard lock(state->mutex);
        state->callbacks.erase(id_);
    }
}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
    if (this != &other) {
        if (state_) state_->stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

StopSender::~StopSender() {
    if (state_) state_->stop();
}

void StopSender::request_stop() {
    if (state_) state_->stop();
}

}  // namespace fl::platform
