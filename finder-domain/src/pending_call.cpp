#include "pending_call.hpp"

#include "finder_error_buffer.hpp"

namespace fl::finder_domain {

bool PendingCall::finish(std::optional<std::string_view> failure) {
    std::lock_guard lock(mutex_);
    if (closed_ || finished_) return false;
    // The text is stored under the call's lock, so the caller cannot close the call between the
    // check above and the store.
    if (failure) {
        store_finder_error(*failure);
        status_ = 1;
    }
    finished_ = true;
    finished_changed_.notify_all();
    return true;
}

std::int32_t PendingCall::wait(std::chrono::milliseconds limit, std::string_view timeout_text) {
    std::unique_lock lock(mutex_);
    const bool finished = finished_changed_.wait_for(lock, limit, [this] { return finished_; });
    closed_ = true;
    if (!finished) {
        store_finder_error(timeout_text);
        return 1;
    }
    return status_;
}

}  // namespace fl::finder_domain
