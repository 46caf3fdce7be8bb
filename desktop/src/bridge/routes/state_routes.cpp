// POST /v1/interest, POST /v1/presence and POST /v1/policy: local state only; each records its
// change whatever storage holds.
#include "bridge/routes/body_fields.hpp"
#include "bridge/routes/routes.hpp"
#include "bridge/routes/window_handoff.hpp"
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/folder_interest.hpp"
#include "finder/state_files.hpp"
#include "finder/watches.hpp"

namespace fl::bridge::routes {

// The body and its path are checked before anything is noted, so a bad request leaves the state as
// it was. Without a `failed` flag the read counts as one that succeeded.
RouteTask interest_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto path = body_path(*body);
    if (!path) co_return std::unexpected(std::move(path.error()));
    const bool failed = body_bool(*body, "failed", false);
    finder::note_folder_interest(call.state, *path, failed ? finder::ReadFailed::Yes : finder::ReadFailed::No);
    co_return ok_value();
}

namespace {

// A file downloaded into a folder the user keeps offline finishes a watch download.
bool kept_download(finder::FinderBridgeState& state, std::string_view path) {
    // The decision is made on copies of the pins and the watches. They are taken one after the
    // other, so a change between the two calls can show in the second copy alone.
    const finder::Pins pins = state.pins.copy();
    const finder::Watches watches = state.watches.copy();
    return finder::kept_by_pin(path, pins, watches);
}

}  // namespace

RouteTask presence_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto path = body_path(*body);
    if (!path) co_return std::unexpected(std::move(path.error()));
    const std::string state = body_text(*body, "state", "online");
    const std::string version = body_text(*body, "version");
    // An unknown state is answered ok, but no presence, change or event follows from it. A body
    // without `state` does not end here: it was read as "online" above.
    if (state != "downloading" && state != "online" && state != "downloaded") co_return ok_value();

    finder::set_presence(call.state, *path, state, version);
    finder::record_change(call.state, *path, finder::Change::Updated);
    // The pin check copies two collections, so it comes second and runs for "downloaded" alone.
    if (state == "downloaded" && kept_download(call.state, *path))
        emit_to_all(call.state, "watch-download-finished", {{"path", *path}, {"source", "storage"}});
    co_return ok_value();
}

RouteTask policy_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto path = body_path(*body);
    if (!path) co_return std::unexpected(std::move(path.error()));
    const std::string policy = body_text(*body, "policy", "lazy");
    if (policy != "keep" && policy != "lazy") co_return std::unexpected(BridgeError::bad_request("Unknown availability."));

    // The old pin is read before it is overwritten; the other way round, `was_kept` would always
    // match the new policy. A second "keep" in a row finds `was_kept` true and leaves the existing
    // watch alone, while "lazy" removes the watch whatever the pin was. "lazy" is stored as an
    // entry of its own, not by erasing the pin.
    const bool was_kept = call.state.pins.with([&](finder::Pins& pins) {
        const auto pin = pins.find(*path);
        const bool kept = pin != pins.end() && pin->second == "keep";
        pins.insert_or_assign(*path, policy);
        return kept;
    });
    if (policy == "lazy")
        finder::remove_watch(call.state, *path);
    else if (!was_kept)
        finder::set_watch(call.state, *path, finder::WatchRequest{0, true, "", ""});
    // Saving follows the edit of the pins, and the change is logged before Finder is notified, so
    // that a reader woken by the notice can find it.
    finder::save_pins(call.state);
    finder::record_change(call.state, *path, finder::Change::Updated);
    finder::notify_finder_change(call.state, *path);
    // Availability reaches the extension through the working set and the change log.
    co_return nlohmann::json{{"download", nlohmann::json::array()}, {"evict", nlohmann::json::array()}};
}

}  // namespace fl::bridge::routes
