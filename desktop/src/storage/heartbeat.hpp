#pragma once
// The two clocks that drive the web interface's watchers from outside the web view, whose
// own timers the system slows when it is hidden: the watch heartbeat ("watch-heartbeat" every
// interval) and the upload pulse ("upload-heartbeat" and the main window's upload poll every
// 400 ms). Starts and stops are counted: the first start begins the thread and StayAwake, the
// last stop ends both. A stopped thread wakes at once and ends without another tick.
#include "platform/event_sink.hpp"
#include "storage/stay_awake.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace fl::storage {

// The heartbeat's interval: intervalMs but at least 2,000 ms, or 10,000 ms when absent.
std::chrono::milliseconds heartbeat_interval(std::optional<std::uint64_t> interval_ms);

inline constexpr std::chrono::milliseconds kUploadPulseInterval{400};

class ClockThread {
public:
    using Tick = std::function<void()>;
    ClockThread(Tick tick, StayAwake& stay_awake);
    ~ClockThread();
    ClockThread(const ClockThread&) = delete;
    ClockThread& operator=(const ClockThread&) = delete;

    // A first holder starts the thread (which ticks at once, then after every interval);
    // later holders get one tick now and leave the running interval as it is.
    void start(std::chrono::milliseconds interval);
    // Does nothing without holders; the last holder's stop ends the thread.
    void stop();

    std::uint32_t holders() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    StayAwake& stay_awake_;
    // Orders the first start's begin of StayAwake before the last stop's end, so that a stop
    // racing a start can never leave the system held awake with no clock running.
    std::mutex transitions_;
};

// The script the pulse runs in the main window; the upload watcher installs the global.
inline constexpr std::string_view kUploadPollScript = "window.__ferrylaneUploadPoll&&window.__ferrylaneUploadPoll()";

// A heartbeat tick: "watch-heartbeat" to every window, without payload.
ClockThread::Tick watch_heartbeat_tick(platform::EventSink& events);
// A pulse tick: "upload-heartbeat" to every window, then poll_main_window, which hands the
// poll script to the main thread for the "main" window (a missing window is ignored).
ClockThread::Tick upload_pulse_tick(platform::EventSink& events, std::function<void()> poll_main_window);

// The managed states the setup step registers.
struct WatchHeartbeatState {
    ClockThread clock;
};
struct UploadPulseState {
    ClockThread clock;
};

}  // namespace fl::storage
