/*
 * Finds single items and walks whole trees by fetching folder listings one at a time.
 * list_folder_items keeps its own stack of folders still to list, so depth costs no recursion and
 * the last subfolder found is listed first. Who answered each listing is noted in
 * `service_listed`, which outlives the call, so a later walk can tell when a folder known to the
 * service was answered by the fallback.
 */
#include "finder/item_lookup.hpp"

#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"

#include <unordered_set>
#include <vector>

namespace fl::finder {

asio::awaitable<std::expected<FinderItemRecord, bridge::BridgeError>> find_storage_item(
    FinderBridgeState& state, const storage::StorageSession& session, std::string path) {
    if (path == storage_root) co_return root_item(state.pins.copy());
    auto listing = co_await fetch_folder_listing(state, session, std::string{parent_storage_path(path)});
    if (!listing) co_return std::unexpected(std::move(listing.error()));
    const std::string_view name = bridge::storage_path_name(path);
    for (FinderItemRecord& record : *listing)
        if (record.name == name) co_return std::move(record);
    co_return std::unexpected(bridge::BridgeError::not_found(std::string{item_gone_message}));
}

namespace {

// A start folder without a watch is descended; only a watch that is not nested stops it, and only
// when kept items alone are wanted.
bool descends(FinderBridgeState& state, std::string_view start, KeepOnly keep_only) {
    if (keep_only == KeepOnly::No) return true;
    return state.watches.with([&](const Watches& watches) {
        const auto watch = watches.find(start);
        return watch == watches.end() || watch->second.nested;
    });
}

// Remembers the folders the service lists; true when one of them came from the storage server
// only because the service did not answer.
bool note_listing_source(FinderBridgeState& state, const std::string& folder, ListingSource source) {
    // A fallback after a failed service neither adds nor removes the folder, so what was learned
    // from earlier answers survives an outage.
    return state.service_listed.with([&](PathSet& listed) {
        if (source == ListingSource::Service) listed.insert(folder);
        if (source == ListingSource::StorageServer) listed.erase(folder);
        return source == ListingSource::StorageServerAfterFailedService && listed.contains(folder);
    });
}

}  // namespace

asio::awaitable<std::expected<DeepListing, bridge::BridgeError>> list_folder_items(
    FinderBridgeState& state, const storage::StorageSession& session, std::string start, KeepOnly keep_only) {
    const bool descend = descends(state, start, keep_only);
    DeepListing deep;
    std::vector<std::string> stack{start};
    // Holds folders already queued as well as listed ones, so a path that turns up twice is not
    // pushed again.
    std::unordered_set<std::string> visited{start};
    while (!stack.empty()) {
        std::string folder = std::move(stack.back());
        stack.pop_back();
        ListingSource source = ListingSource::StorageServer;
        // Kept because folder is moved into the call below and its name is needed afterwards.
        const std::string listed = folder;
        auto listing = co_await fetch_folder_listing(state, session, std::move(folder), &source);
        if (!listing) co_return std::unexpected(std::move(listing.error()));
        // The call stands first so that it runs for every folder; with the operands swapped, a
        // flag already true would skip it.
        deep.service_unanswered = note_listing_source(state, listed, source) || deep.service_unanswered;
        for (FinderItemRecord& record : *listing) {
            // Applies to folders as well: one whose policy is not "keep" is neither recorded nor
            // entered.
            if (keep_only == KeepOnly::Yes && record.policy != "keep") continue;
            if (record.directory) {
                // The reference points into `deep.folders` and holds only until the next folder is
                // added, so it is used up within this pass.
                const std::string& path = deep.folders.emplace_back(std::move(record)).path;
                if (!descend || !visited.insert(path).second) continue;
                // With 15,000 files and 5,000 folders the sum is 20,000, so this folder stays
                // recorded but is not queued. Folders already on the stack are still listed.
                if (deep.files.size() + deep.folders.size() < deep_listing_limit)
                    stack.push_back(path);
                else
                    deep.truncated = true;
                continue;
            }
            deep.files.push_back(std::move(record));
            // Reaching the limit exactly also counts as truncated. Clearing the stack ends the
            // outer loop, and the break ends this one.
            if (deep.files.size() >= deep_listing_limit) {
                deep.truncated = true;
                stack.clear();
                break;
            }
        }
    }
    co_return deep;
}

}  // namespace fl::finder
