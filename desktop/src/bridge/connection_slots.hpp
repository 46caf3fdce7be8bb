#pragma once
// The bridge's connection limit, shared by every accept loop of one bridge whatever thread it
// runs on. A connection is served only once its loop has taken a slot, so the limit holds
// exactly; a loop that finds none free registers a wake-up and waits until a connection ends.
// Internal to the transport.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace fl::bridge {

class ConnectionSlots {
public:
    explicit ConnectionSlots(std::size_t limit) : limit_(limit) {}
    ConnectionSlots(const ConnectionSlots&) = delete;
    ConnectionSlots& operator=(const ConnectionSlots&) = delete;

    // Takes a free slot; false when all are taken.
    bool try_take();

    // Frees a slot. When every slot was taken, runs (and forgets) every registered wake-up.
    void give_back();

    // Runs wake once, on the thread that next frees a slot of a full bridge. Register before
    // the last try_take that decides to wait, so a slot freed in between is never missed. A
    // wake-up can come when the waiter no longer waits; waiters must tolerate that.
    void on_free(std::function<void()> wake);

private:
    const std::size_t limit_;
    std::atomic<std::size_t> taken_{0};
    std::mutex mutex_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace fl::bridge
