#pragma once
// The fake shell's stand-in for a loop that watches sockets: one-shot watches for a socket to
// have bytes to read, and a wake-up that other threads use to end its wait when they post work
// or answer a call. Watches are added and run by one thread, the one that drains the shell;
// only wake() and waker() are for any thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fl::shell::fake {

class SocketWatches {
public:
    SocketWatches();
    SocketWatches(const SocketWatches&) = delete;
    SocketWatches& operator=(const SocketWatches&) = delete;

    void add(int fd, std::chrono::milliseconds limit, std::function<void(bool readable)> then);
    bool empty() const;
    // Waits up to `limit` for a watched socket, a watch's time limit or a wake-up, then calls
    // the watches that are due. True when one was called.
    bool run_due(std::chrono::milliseconds limit);
    // Ends a run_due in progress, or the next one, at once. Safe from any thread.
    void wake() const;
    // A wake-up that stays usable after the watches are gone.
    std::function<void()> waker() const;

private:
    struct Wakeup;
    struct Watch {
        int fd;
        std::chrono::steady_clock::time_point due;
        std::function<void(bool)> then;
    };
    std::shared_ptr<Wakeup> wakeup_;
    mutable std::mutex mutex_;
    std::vector<Watch> watches_;
};

}  // namespace fl::shell::fake
