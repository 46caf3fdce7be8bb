#pragma once
// The bridge's stop signal: one sender, any number of receivers. The accept loop ends when the
// sender says stop or is gone; running connections are not affected.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace fl::bridge {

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
    bool stopped() const;

    // Runs callback once when the signal stops (at once, on this thread, when it already has),
    // otherwise on the thread that stops it. Dropping the subscription unregisters it.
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
    StopSender() : state_(std::make_shared<detail::StopState>()) {}
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&&) noexcept;
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;
    ~StopSender();  // a sender that goes away stops its receivers

    void stop();  // safe from any thread; later calls do nothing
    StopReceiver receiver() const { return StopReceiver{state_}; }

private:
    std::shared_ptr<detail::StopState> state_;
};

}  // namespace fl::bridge
