/*
 * Keeps the list of page listeners and works out which of them get an emitted event. listen,
 * unlisten and forget_window edit listeners_, while route and route_to only read it and return
 * Delivery records, so sending is left to the caller, after the lock is released. Deliveries come
 * out in the order in which listeners were registered.
 */
#include "shell/event_hub.hpp"

#include <algorithm>

namespace fl::shell {
namespace {

nlohmann::json event_record(const std::string& event, std::uint64_t handler, const nlohmann::json& payload) {
    return {{"event", event}, {"id", handler}, {"payload", payload}};
}

}  // namespace

void EventHub::listen(const std::string& window_label, std::uint64_t handler, const std::string& event,
                      std::optional<std::string> target) {
    std::lock_guard lock(mutex_);
    // Keeps one entry per window and handler: listening again with the same number replaces the
    // old event and target and moves the entry to the end.
    std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label && l.handler == handler; });
    listeners_.push_back({window_label, handler, event, std::move(target)});
}

void EventHub::unlisten(const std::string& window_label, std::uint64_t handler) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label && l.handler == handler; });
}

void EventHub::forget_window(const std::string& window_label) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label; });
}

std::vector<Delivery> EventHub::route(const std::string& event, const nlohmann::json& payload) const {
    std::lock_guard lock(mutex_);
    std::vector<Delivery> out;
    for (const auto& l : listeners_)
        if (l.event == event && !l.target) out.push_back({l.window_label, l.handler, event_record(event, l.handler, payload)});
    return out;
}

std::vector<Delivery> EventHub::route_to(const std::string& label, const std::string& event,
                                         const nlohmann::json& payload) const {
    std::lock_guard lock(mutex_);
    std::vector<Delivery> out;
    for (const auto& l : listeners_) {
        if (l.event != event) continue;
        // For label "main" this takes an untargeted listener in "main" and a listener in any
        // window with target "main", but not one in "main" with target "side".
        if ((l.window_label == label && (!l.target || l.target == label)) || l.target == label)
            out.push_back({l.window_label, l.handler, event_record(event, l.handler, payload)});
    }
    return out;
}

}  // namespace fl::shell
