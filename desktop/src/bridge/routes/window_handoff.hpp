#pragma once
// Events and window tasks the Finder routes send on. A route has answered, or is about to, when
// they go out: a failure to deliver never changes its reply.
#include "finder/bridge_state.hpp"
#include "finder/window_tasks.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>

namespace fl::bridge::routes {

// The event to every window.
void emit_to_all(finder::FinderBridgeState& state, std::string_view event, const nlohmann::json& payload);

// Hands a task to the UI thread through the application's window hand-off, when it has one.
void hand_off(finder::FinderBridgeState& state, const std::function<void(finder::FinderWindowTasks&)>& task);

}  // namespace fl::bridge::routes
