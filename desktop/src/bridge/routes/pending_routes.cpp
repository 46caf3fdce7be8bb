// GET /v1/anchor, GET /v1/pending, POST /v1/pending/ack and GET /v1/working-set: what Finder
// should fetch, from the in-memory drive state plus fresh listings of the pending files'
// folders.
#include "bridge/routes/body_fields.hpp"
#include "bridge/routes/parent_groups.hpp"
#include "bridge/routes/routes.hpp"
#include "finder/change_log.hpp"
#include "finder/folder_listing.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace fl::bridge::routes {

namespace {

// Upper bound for the pending and uploaded paths in one reply; the rest come up once earlier ones
// are removed.
constexpr std::size_t report_limit = 200;

using PathLookup = std::unordered_set<std::string_view>;

std::vector<std::string> first_uploaded(finder::FinderBridgeState& state) {
    return state.uploaded.with([](const std::deque<std::string>& uploaded) {
        // Clamped so the range stays inside the deque: 250 entries give the first 200, 3 entries
        // give all 3.
        const auto end = uploaded.begin() + static_cast<std::ptrdiff_t>(std::min(report_limit, uploaded.size()));
        return std::vector<std::string>(uploaded.begin(), end);
    });
}

std::uint64_t change_counter(finder::FinderBridgeState& state) {
    return state.change_log.with([](const finder::ChangeLog& log) { return log.counter; });
}

// The lookup holds views, so the strings behind them must live until this returns.
void remove_pending(finder::FinderBridgeState& state, const PathLookup& paths) {
    state.pending.with([&](finder::PendingList& pending) {
        pending.remove_if([&](const std::string& path) { return paths.contains(path); });
    });
}

}  // namespace

RouteTask anchor_route(RouteCall& call) { co_return nlohmann::json{{"anchor", change_counter(call.state)}}; }

RouteTask pending_route(RouteCall& call) {
    finder::FinderBridgeState& state = call.state;
    // Runs before anything is read, so that whatever it releases can appear in this same reply.
    finder::release_deferred_changes(state);
    // Read ahead of the lists: a change arriving in between leaves the anchor behind the lists,
    // not ahead of them.
    const std::uint64_t anchor = change_counter(state);
    std::vector<std::string> paths = state.pending.with([](const finder::PendingList& p) { return p.front(report_limit); });
    const finder::PathSet changed = state.changed.copy();  // not cleared: /v1/changes drains it folder by folder
    const std::size_t slots = state.pacer->transfer_slots();
    std::vector<std::string> uploaded = first_uploaded(state);
    co_return nlohmann::json{
        {"anchor", anchor},
        {"paths", std::move(paths)},
        {"refresh", std::vector<std::string>(changed.begin(), changed.end())},
        {"slots", slots},
        {"uploaded", std::move(uploaded)},
    };
}

// Acknowledged paths leave both the pending and the uploaded list; the refresh set is not touched.
// The views in acked point into body, which must stay alive and unmodified until both removals are
// done.
RouteTask pending_ack_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    PathLookup acked;
    // A missing or non-array field acknowledges nothing and still gets ok. Entries that are not
    // strings are skipped: ["/Storage/a", 7] acknowledges just /Storage/a.
    if (const nlohmann::json& paths = body_field(*body, "paths"); paths.is_array()) {
        for (const nlohmann::json& path : paths)
            if (path.is_string()) acked.insert(path.get_ref<const std::string&>());
    }
    if (!acked.empty()) {
        remove_pending(call.state, acked);
        call.state.uploaded.with([&](std::deque<std::string>& uploaded) {
            std::erase_if(uploaded, [&](const std::string& path) { return acked.contains(path); });
        });
    }
    co_return ok_value();
}

RouteTask working_set_route(RouteCall& call) {
    finder::FinderBridgeState& state = call.state;
    const std::vector<std::string> pending =
        state.pending.with([](const finder::PendingList& p) { return p.front(report_limit); });
    finder::FolderRecords kept;
    std::vector<std::string> dropped;
    // Pending /Storage/a/x and /Storage/a/y share a single listing of /Storage/a.
    const ParentGroups groups = group_by_parent(pending);
    for (const auto& group : groups) {
        const std::string& parent = group.first;
        auto listing = co_await finder::fetch_folder_listing(state, call.session, parent);
        if (!listing) continue;  // those paths stay pending for the next poll
        const NameIndex index(*listing);
        for (const std::string& name : group.second) {
            // A path stays in the working set if its folder's listing has it as a file with the
            // keep policy; one that vanished, is a folder or has another policy is dropped from
            // pending.
            const finder::FinderItemRecord* record = index.find(name);
            if (record != nullptr && !record->directory && record->policy == "keep")
                kept.push_back(*record);
            else
                dropped.push_back(child_path(parent, name));
        }
    }
    if (!dropped.empty()) remove_pending(state, PathLookup(dropped.begin(), dropped.end()));
    co_return JsonText::object({{"items", finder::item_records_json(kept)}});
}

}  // namespace fl::bridge::routes
