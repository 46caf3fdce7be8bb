#pragma once
// One domain call of the library that waits a bounded time for the system's completion. The
// waiting caller and the completion each hold the call through a shared pointer, so a
// completion that arrives after the caller has given up touches only live memory, and it can
// no longer change the outcome or the last-error text the caller has already reported.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fl::finder_domain {

class PendingCall {
public:
    // The completion's outcome: none for success, else the failure text. Stores the text and
    // wakes the caller, unless the caller has already returned (or an outcome was recorded
    // before); then it does nothing and answers false.
    bool finish(std::optional<std::string_view> failure);

    // Waits up to limit for finish(). Returns 0 or 1; on time-out stores timeout_text and
    // returns 1. Either way the call is closed for later completions.
    std::int32_t wait(std::chrono::milliseconds limit, std::string_view timeout_text);

private:
    std::mutex mutex_;
    std::condition_variable finished_changed_;
    bool finished_ = false;
    bool closed_ = false;  // the caller has returned
    std::int32_t status_ = 0;
};

}  // namespace fl::finder_domain
