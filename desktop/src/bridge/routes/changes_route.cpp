// GET /v1/changes: what changed since the extension's anchor, optionally within one folder,
// from the change log, with fresh records of the changed items.
#include "bridge/routes/changes_query.hpp"
#include "bridge/routes/parent_groups.hpp"
#include "bridge/routes/routes.hpp"
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/folder_listing.hpp"

#include <limits>
#include <optional>
#include <unordered_set>

namespace fl::bridge::routes {

namespace {

constexpr std::size_t change_window = 200;
constexpr std::size_t pending_limit = 200;

struct ChangeWindow {
    std::uint64_t anchor = 0;
    bool expired = false;
    bool more = false;
    std::vector<std::string> updated;
    std::vector<std::string> deleted;
};

JsonText changes_value(const ChangeWindow& window, const finder::FolderRecords& updated) {
    return JsonText::object({
        {"anchor", json_text(window.anchor)},
        {"deleted", json_text(window.deleted)},
        {"expired", json_text(window.expired)},
        {"more", json_text(window.more)},
        {"updated", finder::item_records_json(updated)},
    });
}

bool in_folder(const std::optional<std::string>& folder, std::string_view path) {
    return !folder || path == *folder || finder::is_under(*folder, path);
}

// A folder Finder must read again is answered once with expired, and the deletions of its
// direct children since the anchor, so that the extension re-lists it.
std::optional<ChangeWindow> folder_reread(finder::FinderBridgeState& state, const ChangesQuery& query) {
    if (!query.folder) return std::nullopt;
    const bool marked = state.changed.with([&](finder::PathSet& changed) { return changed.erase(*query.folder) > 0; });
    if (!marked) return std::nullopt;
    return state.change_log.with([&](const finder::ChangeLog& log) {
        ChangeWindow window{log.counter, true, false, {}, {}};
        std::size_t cursor = 0;
        while (auto path = finder::next_deleted_child(log.entries, cursor, query.since, *query.folder))
            window.deleted.emplace_back(*path);
        return window;
    });
}

ChangeWindow read_change_log(finder::FinderBridgeState& state, const ChangesQuery& query) {
    return state.change_log.with([&](const finder::ChangeLog& log) {
        ChangeWindow window{log.counter, false, false, {}, {}};
        // An anchor at the top of the range has seen everything; its successor must not wrap.
        const std::uint64_t next = query.since == std::numeric_limits<std::uint64_t>::max() ? query.since : query.since + 1;
        if (!log.entries.empty() && next < log.entries.front().sequence) {
            window.expired = true;  // entries the extension has not seen were dropped
            return window;
        }
        std::size_t taken = 0;
        for (const finder::ChangeRecord& entry : log.entries) {
            if (entry.sequence <= query.since || !in_folder(query.folder, entry.path)) continue;
            if (taken == change_window) {
                window.more = true;
                break;
            }
            ++taken;
            window.anchor = entry.sequence;
            (entry.deleted ? window.deleted : window.updated).push_back(entry.path);
        }
        return window;
    });
}

// Pending downloads the extension should hear of as well, when the whole log has been read.
void add_pending(finder::FinderBridgeState& state, ChangeWindow& window) {
    const std::vector<std::string> pending =
        state.pending.with([](const finder::PendingList& p) { return p.front(pending_limit); });
    std::unordered_set<std::string> listed(window.updated.begin(), window.updated.end());
    listed.insert(window.deleted.begin(), window.deleted.end());
    for (const std::string& path : pending)
        if (listed.insert(path).second) window.updated.push_back(path);
}

// Records of the updated paths, the root first, then parent by parent. A path its parent no
// longer lists is reported deleted; so are the paths of a parent that is gone itself, so that
// one stale entry cannot make every later call fail.
asio::awaitable<std::expected<finder::FolderRecords, BridgeError>> updated_records(RouteCall& call,
                                                                                  ChangeWindow& window) {
    finder::FolderRecords records;
    for (const std::string& path : window.updated)
        if (path == finder::storage_root) records.push_back(finder::root_item(call.state.pins.copy()));
    const ParentGroups groups = group_by_parent(window.updated);
    for (const auto& group : groups) {
        const std::string& parent = group.first;
        auto listing = co_await finder::fetch_folder_listing(call.state, call.session, parent);
        if (!listing && listing.error().code != BridgeErrorCode::NotFound)
            co_return std::unexpected(std::move(listing.error()));
        const finder::FolderRecords none;
        const NameIndex index(listing ? *listing : none);
        for (const std::string& name : group.second) {
            if (const finder::FinderItemRecord* record = index.find(name))
                records.push_back(*record);
            else
                window.deleted.push_back(child_path(parent, name));
        }
    }
    co_return records;
}

}  // namespace

RouteTask changes_route(RouteCall& call) {
    const ChangesQuery query = read_changes_query(call.request.query);
    if (auto reread = folder_reread(call.state, query)) co_return changes_value(*reread, {});

    ChangeWindow window = read_change_log(call.state, query);
    if (window.expired) co_return changes_value(window, {});
    if (!query.folder && !window.more) add_pending(call.state, window);
    auto records = co_await updated_records(call, window);
    if (!records) co_return std::unexpected(std::move(records.error()));
    co_return changes_value(window, *records);
}

}  // namespace fl::bridge::routes
