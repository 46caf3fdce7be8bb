// The custom actions that end in the application's windows: POST /v1/caption-send,
// /v1/assign-source, /v1/share and /v1/watch-notifications. Each replies at once; the window
// work goes to the UI thread.
#include "bridge/routes/body_fields.hpp"
#include "bridge/routes/routes.hpp"
#include "bridge/routes/window_handoff.hpp"
#include "finder/item_lookup.hpp"

#include <unordered_set>

namespace fl::bridge::routes {

namespace {

// Counts elements read, not distinct paths kept: 200 copies of one path followed by a second path
// yield just the first.
constexpr std::size_t caption_limit = 200;

BridgeError choose_file_or_folder() { return BridgeError::bad_request("Choose a file or folder."); }

// The first 200 elements as Storage paths, each once, in first-occurrence order.
std::expected<std::vector<std::string>, BridgeError> caption_paths(const nlohmann::json& list) {
    // A body without "paths" is refused here too, because body_field returns null for a missing
    // key.
    if (!list.is_array()) return std::unexpected(choose_file_or_folder());
    std::vector<std::string> paths;
    std::unordered_set<std::string> taken;
    std::size_t read = 0;
    for (const nlohmann::json& element : list) {
        // The comparison uses the number of elements already read: the 200th element passes with
        // 199, the 201st meets 200 and ends the loop. Later elements are dropped unchecked, so a
        // malformed path there refuses nothing.
        if (read++ == caption_limit) break;
        auto path = storage_path_of(element);
        // One refused path refuses the whole list, including the paths accepted before it.
        if (!path) return std::unexpected(std::move(path.error()));
        // The set takes a copy, which leaves the path free to be moved into the result; the vector
        // keeps the order that an unordered set would lose.
        if (taken.insert(*path).second) paths.push_back(std::move(*path));
    }
    // Reached with no paths only by an empty array, since the first element either adds its path
    // or returns an error.
    if (paths.empty()) return std::unexpected(choose_file_or_folder());
    return paths;
}

// The match is exact and case-sensitive, so the empty text that a missing role reads as is refused
// too.
bool is_source_role(std::string_view role) { return role == "sync" || role == "caption" || role == "both"; }

void bring_main_window_forward(finder::FinderBridgeState& state) {
    hand_off(state, [](finder::FinderWindowTasks& windows) { windows.bring_main_window_forward(); });
}

}  // namespace

// Checks the form of the paths without looking them up in storage, so the event may carry a path
// that has no item behind it.
RouteTask caption_send_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto paths = caption_paths(body_field(*body, "paths"));
    if (!paths) co_return std::unexpected(std::move(paths.error()));
    emit_to_all(call.state, "finder-send-caption", {{"paths", *paths}});
    bring_main_window_forward(call.state);
    co_return ok_value();
}

// The checks that need nothing but the body come first, then the storage lookup. The event goes
// out only for an item that the lookup reports as a folder.
RouteTask assign_source_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto path = body_path(*body);
    if (!path) co_return std::unexpected(std::move(path.error()));
    const std::string role = body_text(*body, "role");
    // Refused before storage is asked anything.
    if (!is_source_role(role)) co_return std::unexpected(BridgeError::bad_request("Unknown source."));
    auto item = co_await finder::find_storage_item(call.state, call.session, *path);
    if (!item) co_return std::unexpected(std::move(item.error()));
    if (!item->directory) co_return std::unexpected(BridgeError::bad_request("Choose a folder."));
    emit_to_all(call.state, "finder-assign-source", {{"path", *path}, {"role", role}});
    bring_main_window_forward(call.state);
    co_return ok_value();
}

// Takes the same steps as assign_source_route without the role, but hands the path to the window
// tasks instead of emitting an event.
RouteTask share_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto path = body_path(*body);
    if (!path) co_return std::unexpected(std::move(path.error()));
    auto item = co_await finder::find_storage_item(call.state, call.session, *path);
    if (!item) co_return std::unexpected(std::move(item.error()));
    if (!item->directory) co_return std::unexpected(BridgeError::bad_request("Choose a folder to share."));
    hand_off(call.state, [&](finder::FinderWindowTasks& windows) { windows.show_share_window(*path); });
    co_return ok_value();
}

// Makes no storage lookup, and a path without a watch is no error: it opens the setup as well.
RouteTask watch_notifications_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto path = body_path(*body);
    if (!path) co_return std::unexpected(std::move(path.error()));
    // The task is built and returned by value, so no reference into the watches map is kept after
    // the callback.
    finder::WatchSetupTask task = call.state.watches.with([&](const finder::Watches& watches) {
        finder::WatchSetupTask setup;
        setup.path = *path;
        // Without an existing watch the task holds the path and the defaults of its other fields.
        if (const auto watch = watches.find(*path); watch != watches.end()) {
            setup.seconds = watch->second.seconds;
            setup.nested = watch->second.nested;
            setup.relay = watch->second.relay;
            setup.relay_folder = watch->second.relay_folder;
        }
        return setup;
    });
    hand_off(call.state, [&](finder::FinderWindowTasks& windows) { windows.open_watch_setup(std::move(task)); });
    co_return ok_value();
}

}  // namespace fl::bridge::routes
