#pragma once
// Who listens to which event in which window, and where an emitted event goes.
//   emit(event)            -> every listener of `event` that listens to all targets
//   emit_to(label, event)  -> listeners of `event` in window `label`, and listeners anywhere
//                             that asked for events addressed to `label`
// A window's listeners are dropped when its page changes or the window goes away. Thread-safe.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fl::shell {

struct Delivery {
    std::string window_label;
    std::uint64_t handler;
    nlohmann::json event;  // {"event", "id", "payload"}
};

class EventHub {
public:
    void listen(const std::string& window_label, std::uint64_t handler, const std::string& event,
                std::optional<std::string> target);
    void unlisten(const std::string& window_label, std::uint64_t handler);
    void forget_window(const std::string& window_label);

    std::vector<Delivery> route(const std::string& event, const nlohmann::json& payload) const;
    std::vector<Delivery> route_to(const std::string& label, const std::string& event,
                                   const nlohmann::json& payload) const;

private:
    struct Listener {
        std::string window_label;
        std::uint64_t handler;
        std::string event;
        std::optional<std::string> target;
    };
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
};

}  // namespace fl::shell
