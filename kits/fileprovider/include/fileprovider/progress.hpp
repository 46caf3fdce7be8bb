#pragma once
// The progress an asynchronous provider call returns at once; the system cancels the call
// through it. Shared between the caller and the task doing the work.
#include <atomic>
#include <cstdint>

namespace fl::fileprovider {

class Progress {
public:
    explicit Progress(std::int64_t total_unit_count) : total_(total_unit_count) {}

    std::int64_t total_unit_count() const { return total_; }
    void cancel() { cancelled_.store(true); }
    bool is_cancelled() const { return cancelled_.load(); }

private:
    std::int64_t total_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace fl::fileprovider
