#pragma once
// A stop signal: a flag that turns true once, with one sending side and any number of receiving
// sides. A task that must end with its owner (an accept loop, a listener) holds a receiver; the
// owner holds the sender. A sender that goes away without having sent counts as a stop, so no
// task can outlive its owner by accident; a move is no stop. Every operation is safe from any
// thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace fl::platform {

namespace detail {
struct StopState {
    std::mutex mutex;
    bool stopped = false;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    void stop();
};
}  // namespace detail

class StopReceiver {
public:
    // True once the stop has been requested (or the sender is gone). Read under the signal's own
    // lock, held only for the read.
    bool stop_requested() const;

    // Runs callback once when the stop comes, on the thread that requests it, with no lock held;
    // at once, on this thread, when it has come already. Keep it short: post work elsewhere.
    // Dropping the subscription unregisters the callback; one already under way on another
    // thread still finishes, so it must not capture anything the subscriber's end destroys.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();

    private:
        friend class StopReceiver;
        std::weak_ptr<detail::StopState> state_;
        std::uint64_t id_ = 0;
    };
    [[nodiscard]] Subscription on_stop(std::function<void()> callback) const;

private:
    friend class StopSender;
    explicit StopReceiver(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::StopState> state_;
};

class StopSender {
public:
    StopSender() : state_(std::make_shared<detail::StopState>()) {}  // not yet stopped
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&&) noexcept;  // the replaced signal stops
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;
    ~StopSender();  // stops its receivers unless it has been moved from

    // Sets the flag and runs every subscribed callback; later calls do nothing.
    void request_stop();
    // A receiver of this signal; not for a sender that has been moved from.
    StopReceiver receiver() const { return StopReceiver{state_}; }

private:
    std::shared_ptr<detail::StopState> state_;  // null once moved from
};

}  // namespace fl::platform
