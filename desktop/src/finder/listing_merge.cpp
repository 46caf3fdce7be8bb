/*
 * Folds a new listing into the cached one by path and version. read_before copies out the watch
 * settings, the cached listing and the completeness mark before anything is overwritten, and the
 * later comparisons use that copy. A truncated listing is laid over the cache. A complete one is
 * split into changed and removed paths, which lead to change records, presence clean-up, at most
 * one announcement and a mark on each parent folder.
 */
#include "finder/listing_merge.hpp"

#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/mtime_reader.hpp"
#include "finder/state_files.hpp"

#include <map>

namespace fl::finder {

namespace {

struct Before {
    // Without a watch the folder counts as nested and started stays 0, which turns off the cut-off
    // rule in new_kept_files.
    bool nested = true;
    bool had_listing = false;
    bool was_incomplete = true;
    FolderListing previous;
    std::uint64_t started = 0;
};

Before read_before(FinderBridgeState& state, std::string_view folder) {
    Before before;
    state.watches.with([&](const Watches& watches) {
        const auto found = watches.find(folder);
        if (found == watches.end()) return;
        before.nested = found->second.nested;
        before.started = found->second.started;
    });
    state.listings.with([&](const Listings& listings) {
        const auto found = listings.find(folder);
        before.had_listing = found != listings.end();
        if (before.had_listing) before.previous = found->second;
    });
    before.was_incomplete = state.listing_full.with([&](const PathSet& full) { return !full.contains(folder); });
    return before;
}

FolderListing fresh_listing(const DeepListing& listing) {
    FolderListing fresh;
    // Files come second, so a path in both lists ends with the file's version.
    for (const auto* records : {&listing.folders, &listing.files})
        for (const FinderItemRecord& record : *records) fresh.insert_or_assign(record.path, record.version);
    return fresh;
}

PathSet new_kept_files(const Before& before, std::string_view folder, const DeepListing& listing) {
    PathSet kept;
    // With nothing to compare against, every file would look new, so a first listing yields none.
    if (!before.had_listing) return kept;
    const Depth depth = before.nested ? Depth::Nested : Depth::DirectChildren;
    // After a cut-off listing a missing path need not be new: only files changed since the
    // watch began count.
    const bool cut_off = before.was_incomplete && before.previous.size() >= cut_off_listing_size && before.started != 0;
    for (const FinderItemRecord& file : listing.files) {
        if (before.previous.contains(file.path) || file.policy != "keep" || !inside_folder(folder, file.path, depth))
            continue;
        if (cut_off) {
            // With started at 1000, a file of mtime 1000 or an unreadable mtime is left out, and
            // one of 1001 is kept.
            const auto mtime = read_mtime_seconds(file.mtime);
            if (!mtime || *mtime <= static_cast<std::int64_t>(before.started)) continue;
        }
        kept.insert(file.path);
    }
    return kept;
}

void store_listing(FinderBridgeState& state, std::string_view folder, FolderListing listing) {
    state.listings.with([&](Listings& listings) { listings.insert_or_assign(std::string{folder}, std::move(listing)); });
    save_listings(state);
}

// Leaves listing_full alone, so a cut-off listing does not make a folder count as complete.
void merge_cut_off(FinderBridgeState& state, std::string_view folder, FolderListing merged, const PathSet& kept) {
    store_listing(state, folder, std::move(merged));
    mark_changed(state, folder);
    for (const std::string& path : kept) mark_changed(state, parent_storage_path(path));
}

void forget_removed(FinderBridgeState& state, std::string_view folder, const std::vector<std::string>& removed) {
    bool dropped = false;
    for (const std::string& path : removed) {
        if (!inside_folder(folder, path, Depth::Nested)) continue;
        record_change(state, path, Change::Deleted);
        // The erase stands left of || so that it runs for each path; the other way round, nothing
        // more would be erased once dropped is true.
        dropped = state.presence.with([&](PresenceMap& presence) { return presence.erase(path) > 0; }) || dropped;
    }
    if (dropped) save_presence(state);
}

// Holds views and references into merge_complete's locals and arguments, so it must not outlive
// that call.
struct Arrival {
    std::string_view folder;
    Depth depth;
    const FolderListing& previous;
    const Pins& pins;
    const std::map<std::string_view, std::string_view>& names;
    std::uint64_t now;
};

// Change records for the changed paths, and the first new kept file announced.
void record_and_announce(FinderBridgeState& state, const Arrival& arrival, const std::vector<std::string>& changed) {
    // Held to the end, so that looking for an earlier announcement and noting the new one are a
    // single step for concurrent merges.
    auto arrivals = state.arrivals.lock();
    // At 5000 an entry from 3200 goes (3200 + 1800 <= 5000), while one from 3201 still blocks a
    // repeat.
    std::erase_if(*arrivals, [&](const auto& entry) { return entry.second + arrival_hold_seconds <= arrival.now; });
    bool announced = false;
    for (const std::string& path : changed) {
        if (recently_active(state, path)) continue;
        record_change(state, path, Change::Updated);
        if (announced || arrival.previous.contains(path) || arrivals->contains(path)) continue;
        // names holds files only, so a new folder gets its change record but no announcement.
        const auto name = arrival.names.find(path);
        if (name == arrival.names.end() || policy_for_path(path, arrival.pins) != "keep" ||
            !inside_folder(arrival.folder, path, arrival.depth))
            continue;
        arrivals->insert_or_assign(path, arrival.now);
        state.app.events.emit_all("finder-file-arrived", {{"name", name->second}});
        announced = true;
    }
}

void merge_complete(FinderBridgeState& state, std::string_view folder, const Before& before, const DeepListing& listing,
                    FolderListing fresh) {
    const bool added = state.listing_full.with([&](PathSet& full) { return full.insert(std::string{folder}).second; });
    if (added) save_listing_full(state);

    std::vector<std::string> changed;
    std::vector<std::string> removed;
    PathSet parents;
    // A first listing leaves changed and removed empty, so it makes no change records and marks
    // just the folder itself.
    if (before.had_listing) {
        for (const auto& [path, version] : fresh) {
            const auto found = before.previous.find(path);
            if (found == before.previous.end() || found->second != version) changed.push_back(path);
        }
        for (const auto& [path, version] : before.previous)
            if (!fresh.contains(path)) removed.push_back(path);
        for (const auto* paths : {&changed, &removed})
            for (const std::string& path : *paths) parents.insert(std::string{parent_storage_path(path)});
    } else {
        parents.insert(std::string{folder});
    }
    // An unchanged listing is the cache already: it is neither stored again nor written.
    if (!before.had_listing || !changed.empty() || !removed.empty()) store_listing(state, folder, std::move(fresh));
    forget_removed(state, folder, removed);

    std::map<std::string_view, std::string_view> names;
    for (const FinderItemRecord& file : listing.files) names.emplace(file.path, file.name);
    const Pins pins = state.pins.copy();
    const Arrival arrival{folder, before.nested ? Depth::Nested : Depth::DirectChildren, before.previous, pins, names,
                          unix_now(state.clock)};
    record_and_announce(state, arrival, changed);
    // Comes last, when the cache, presence and change records already hold the new state.
    for (const std::string& parent : parents) mark_changed(state, parent);
}

}  // namespace

MergeOutcome merge_folder_listing(FinderBridgeState& state, std::string_view folder, const DeepListing& listing) {
    const Before before = read_before(state, folder);
    FolderListing fresh = fresh_listing(listing);
    MergeOutcome outcome{new_kept_files(before, folder, listing), before.had_listing};
    if (listing.truncated) {
        // A path missing here may lie past the cut, so cached ones stay: {a:1, b:1} with a fresh
        // {b:2, c:1} gives {a:1, b:2, c:1}.
        FolderListing merged = before.previous;
        for (auto& [path, version] : fresh) merged.insert_or_assign(path, std::move(version));
        merge_cut_off(state, folder, std::move(merged), outcome.new_kept_files);
        return outcome;
    }
    merge_complete(state, folder, before, listing, std::move(fresh));
    return outcome;
}

}  // namespace fl::finder
