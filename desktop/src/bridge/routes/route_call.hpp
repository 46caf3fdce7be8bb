#pragma once
// What every Finder route works with, and what it gives back. Internal to the route table.
#include "bridge/asio.hpp"
#include "bridge/bridge_error.hpp"
#include "bridge/bridge_request.hpp"
#include "finder/bridge_state.hpp"
#include "storage/storage_session.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <memory>

namespace fl::bridge::routes {

// One request that passed the caller check.
struct RouteCall {
    std::shared_ptr<finder::FinderBridgeState> shared;  // keeps the state alive while the route runs
    finder::FinderBridgeState& state;
    storage::StorageSession session;  // the copy taken by the caller check; every storage call uses it
    BridgeRequest request;
};

// A reply value as compact JSON text. Built from a JSON value (objects built as maps, so keys
// in ascending byte order), or assembled from members whose values are JSON text already, such
// as item records (written in their declared order).
class JsonText {
public:
    JsonText(const nlohmann::json& value);  // NOLINT: every JSON value is a reply value
    // {"key":value,...}: members given with their keys in ascending byte order.
    static JsonText object(std::initializer_list<std::pair<std::string_view, std::string>> members);
    // Text that is one compact JSON value already.
    static JsonText raw(std::string json) { return JsonText{std::move(json)}; }
    const std::string& text() const { return text_; }

private:
    explicit JsonText(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// Compact JSON text of a value.
std::string json_text(const nlohmann::json& value);

using RouteValue = std::expected<JsonText, BridgeError>;
using RouteTask = asio::awaitable<RouteValue>;

inline nlohmann::json ok_value() { return {{"ok", true}}; }

}  // namespace fl::bridge::routes
