/*
 * Delivers events and window tasks for the routes and keeps their failures away from the reply: a
 * standard exception becomes a line on stderr.
 */
#include "bridge/routes/window_handoff.hpp"

#include <cstdio>
#include <exception>

namespace fl::bridge::routes {

namespace {

// A string_view need not end in a zero byte, so its length is passed as the precision.
void report(std::string_view what, const char* why) {
    std::fprintf(stderr, "[finder] %.*s failed: %s\n", static_cast<int>(what.size()), what.data(), why);
}

}  // namespace

void emit_to_all(finder::FinderBridgeState& state, std::string_view event, const nlohmann::json& payload) {
    try {
        state.app.events.emit_all(event, payload);
    } catch (const std::exception& failure) {
        report(event, failure.what());
    }
}

void hand_off(finder::FinderBridgeState& state, const std::function<void(finder::FinderWindowTasks&)>& task) {
    // Without application windows the task is dropped silently.
    if (!state.app.windows) return;
    try {
        task(*state.app.windows);
    } catch (const std::exception& failure) {
        report("window hand-off", failure.what());
    }
}

}  // namespace fl::bridge::routes
