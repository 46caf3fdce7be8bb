/*
 * Waits for sockets and wake-ups in one call and runs the callbacks of the watches that are due.
 * run_due copies the descriptors and the nearest deadline under the list's mutex, waits without
 * it, then moves the due watches out and calls them with no lock held, so a callback may add a new
 * watch. The wake-up state has a mutex of its own and is shared by pointer with the functions from
 * waker().
 */
#include "shell/fake/socket_watches.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace fl::shell::fake {

// Without watches a wait is a condition variable's, the cheapest wake-up between threads; with
// them it is a poll, which the event file ends.
struct SocketWatches::Wakeup {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::mutex mutex;
    std::condition_variable woken;
    bool pending = false;
    bool polling = false;

    ~Wakeup() {
        if (fd >= 0) ::close(fd);
    }
    void wake() {
        // The flags change only under this mutex, so a wake is either left in `pending` for
        // run_due to find before it polls, or written to the event file that ends the poll.
        std::unique_lock lock(mutex);
        pending = true;
        if (polling) {
            const std::uint64_t one = 1;
            (void)!::write(fd, &one, sizeof one);
            return;
        }
        lock.unlock();
        woken.notify_one();
    }
};

SocketWatches::SocketWatches() : wakeup_(std::make_shared<Wakeup>()) {}

void SocketWatches::add(int fd, std::chrono::milliseconds limit, std::function<void(bool)> then) {
    std::lock_guard lock(mutex_);
    watches_.push_back({fd, std::chrono::steady_clock::now() + limit, std::move(then)});
}

bool SocketWatches::empty() const {
    std::lock_guard lock(mutex_);
    return watches_.empty();
}

bool SocketWatches::run_due(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    Wakeup& wakeup = *wakeup_;
    std::vector<pollfd> fds{{wakeup.fd, POLLIN, 0}};
    auto until = Clock::now() + limit;
    {
        std::lock_guard lock(mutex_);
        for (const Watch& watch : watches_) {
            fds.push_back({watch.fd, POLLIN, 0});
            until = std::min(until, watch.due);
        }
    }
    const std::size_t watched = fds.size() - 1;
    {
        std::unique_lock lock(wakeup.mutex);
        if (watched == 0) {
            wakeup.woken.wait_until(lock, until, [&] { return wakeup.pending; });
            wakeup.pending = false;
            return false;
        }
        // A wake from before `polling` was set wrote nothing to the event file, so poll must look
        // at the sockets without blocking.
        if (wakeup.pending) until = Clock::now();
        wakeup.pending = false;
        wakeup.polling = true;
    }
    // Rounded up so that poll does not return just short of the deadline: 2.3 ms left becomes 3. A
    // deadline already past gives a negative number, which poll would take as no limit, hence the
    // floor of 0 below.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
    {
        std::lock_guard lock(wakeup.mutex);
        wakeup.polling = false;
        wakeup.pending = false;
        if (fds.front().revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wakeup.fd, &count, sizeof count);
        }
    }
    std::vector<std::pair<std::function<void(bool)>, bool>> due;
    {
        // Only this thread removes watches, so the first `watched` are the ones polled.
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // Going backwards, an erase shifts only entries already handled. Watch i is fds[i + 1]
        // because the event file holds slot 0.
        for (std::size_t i = watched; i-- > 0;) {
            // A hang-up or an error also sets revents and counts as readable; false means the time
            // limit passed.
            const bool readable = fds[i + 1].revents != 0;
            if (!readable && watches_[i].due > now) continue;
            due.emplace_back(std::move(watches_[i].then), readable);
            watches_.erase(watches_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // In the order they were added.
    for (auto it = due.rbegin(); it != due.rend(); ++it) it->first(it->second);
    return !due.empty();
}

void SocketWatches::wake() const { wakeup_->wake(); }

std::function<void()> SocketWatches::waker() const {
    return [wakeup = wakeup_] { wakeup->wake(); };
}

}  // namespace fl::shell::fake
