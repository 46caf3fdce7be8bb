#pragma once
// What every Finder route works with, and what it gives back. Internal to the route table.
#include "bridge/asio.hpp"
#include "bridge/bridge_error.hpp"
#include "bridge/bridge_request.hpp"
#include "finder/bridge_state.hpp"
#include "storage/storage_session.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>

namespace fl::bridge::routes {

// One request that passed the caller check.
struct RouteCall {
    std::shared_ptr<finder::FinderBridgeState> shared;  // keeps the state alive while the route runs
    finder::FinderBridgeState& state;
    storage::StorageSession session;  // the copy taken by the caller check; every storage call uses it
    BridgeRequest request;
};

// Objects keep their insertion order: item records in declared order, the other reply objects
// built with their keys in ascending byte order.
using RouteValue = std::expected<nlohmann::ordered_json, BridgeError>;
using RouteTask = asio::awaitable<RouteValue>;

inline nlohmann::ordered_json ok_value() { return {{"ok", true}}; }

}  // namespace fl::bridge::routes
