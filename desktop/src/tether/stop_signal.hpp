#pragma once
// The stop signal of one tether session: a watched flag that turns true once. The session holds
// the sending side; every task that must end with the session (the FTP listener) holds a
// receiving side. A sending side that goes away without having sent counts as a stop, so no
// task can outlive its session by accident. Every operation is safe from any thread.
#include <functional>
#include <memory>

namespace fl::tether {

namespace detail {
struct StopFlag;
}

class StopReceiver {
public:
    // True once the signal has been sent (or its sending side is gone). Read under the flag's
    // own lock, held only for the read.
    bool stop_requested() const;

    // Runs on_stop once when the stop comes, on the thread that sends it, with no lock held; at
    // once, on this thread, when it has come already. Keep it short: post work elsewhere.
    void on_stop(std::function<void()> on_stop) const;

private:
    friend class StopSignal;
    explicit StopReceiver(std::shared_ptr<detail::StopFlag> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<detail::StopFlag> flag_;
};

class StopSignal {
public:
    StopSignal();  // a new flag, not yet sent
    ~StopSignal();  // sends the stop unless it has been sent
    StopSignal(StopSignal&&) noexcept = default;
    StopSignal& operator=(StopSignal&& other) noexcept;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    StopReceiver receiver() const { return StopReceiver{flag_}; }

private:
    friend void send_stop_signal(StopSignal& signal);
    std::shared_ptr<detail::StopFlag> flag_;  // null once moved from
};

// Sets the flag true and runs every receiver's on_stop; later calls do nothing.
void send_stop_signal(StopSignal& signal);

}  // namespace fl::tether
