// One pass of the background loop, its steps in order.
#include "finder/availability.hpp"
#include "finder/bridge_loop.hpp"
#include "finder/change_log.hpp"
#include "finder/folder_listing.hpp"
#include "finder/item_lookup.hpp"
#include "finder/keep_local.hpp"
#include "finder/listing_merge.hpp"
#include "finder/state_files.hpp"
#include "finder/watch_relay.hpp"
#include "finder/watches.hpp"
#include "storage/current_session.hpp"

#include <cstdio>
#include <vector>

namespace fl::finder {

namespace {

void log_line(const std::string& text) { std::fprintf(stderr, "finder drive: %s\n", text.c_str()); }

// Ends the watches whose time is over: a "keep" pin on the folder turns "lazy", what was held for
// the folder is dropped, and the change is recorded for Finder.
void expire_watches(FinderBridgeState& state, std::uint64_t now) {
    std::vector<std::string> ended;
    state.watches.with([&](const Watches& watches) {
        // A watch with until 0 has no end. One with until 100 is live at 99 and ended at 100.
        for (const auto& [folder, watch] : watches)
            if (watch.until >= 1 && watch.until <= now) ended.push_back(folder);
    });
    if (ended.empty()) return;
    {
        // pins, then watches: one of the drive state's nested pairs.
        auto pins = state.pins.lock();
        auto watches = state.watches.lock();
        for (const std::string& folder : ended) {
            watches->erase(folder);
            // The pin stays in the map as "lazy" instead of being erased. policy_for_path stops at
            // the nearest pin, so a "keep" pin higher up does not take over the folder.
            if (const auto pin = pins->find(folder); pin != pins->end() && pin->second == "keep") pin->second = "lazy";
        }
    }
    // The saves and the steps for each folder run after the block above has released both locks.
    save_pins(state);
    save_watches(state);
    for (const std::string& folder : ended) {
        forget_arrivals(state, folder);
        drop_keep_local_under(state, folder);
        forget_listing(state, folder);
        record_change(state, folder, Change::Updated);
        notify_finder_change(state, folder);
    }
}

std::vector<std::string> kept_folders(FinderBridgeState& state) {
    std::vector<std::string> kept;
    // Works on a copy, so the pins are not locked while the caller awaits one listing after
    // another.
    for (const auto& [path, policy] : state.pins.copy())
        if (policy == "keep") kept.push_back(path);
    return kept;
}

void note_seen_folders(FinderBridgeState& state, const DeepListing& listing) {
    for (const FinderItemRecord& folder : listing.folders) {
        // insert reports whether the path was new, so a folder seen in an earlier pass adds
        // nothing to the change log.
        const bool added = state.seen_paths.with([&](PathSet& seen) { return seen.insert(folder.path).second; });
        if (added) record_change(state, folder.path, Change::Updated);
    }
}

bool nested_watch(FinderBridgeState& state, std::string_view folder) {
    return state.watches.with([&](const Watches& watches) {
        const auto found = watches.find(folder);
        // A folder without a watch counts as nested, the same rule as in kept_by_pin; the two must
        // agree on how deep a pin reaches.
        return found == watches.end() || found->second.nested;
    });
}

// Files of the folder already on the Mac stay there.
bool keep_present_files(FinderBridgeState& state, std::string_view folder, const DeepListing& listing) {
    const Depth depth = nested_watch(state, folder) ? Depth::Nested : Depth::DirectChildren;
    const PresenceMap presence = state.presence.copy();
    bool added = false;
    for (const FinderItemRecord& file : listing.files) {
        if (!inside_folder(folder, file.path, depth)) continue;
        const auto found = presence.find(file.path);
        // Unlike presence_of, this looks at the stored state alone, not at its version or age.
        if (found == presence.end() || (found->second.state != "downloading" && found->second.state != "downloaded"))
            continue;
        // The call stands before the || so that it still runs for later files once added is true.
        added = add_keep_local(state, file.path) || added;
    }
    return added;
}

std::map<std::string, MovedItem, std::less<>> live_moves(FinderBridgeState& state) {
    const std::uint64_t now = unix_now(state.clock);
    // Expired entries are removed from the shared map, and a copy of the rest is returned under
    // the same lock.
    return state.moved_items.with([&](auto& moved) {
        std::erase_if(moved, [&](const auto& entry) { return entry.second.until <= now; });
        return moved;
    });
}

// New files to fetch and relay; true when one was queued.
bool queue_new_files(FinderBridgeState& state, const DeepListing& listing, const PathSet& fresh) {
    const PresenceMap presence = state.presence.copy();
    const Pins pins = state.pins.copy();
    const Watches watches = state.watches.copy();
    const auto moved = live_moves(state);
    const std::uint64_t now = unix_now(state.clock);
    bool queued = false;
    for (const FinderItemRecord& file : listing.files) {
        if (!fresh.contains(file.path)) continue;
        // A file that only moved here is not new.
        if (const auto found = moved.find(file.path); found != moved.end() && found->second.until > now &&
                                                      !found->second.version.empty() && found->second.version == file.version)
            continue;
        // The file must be covered by a "keep" pin and count as "online" at its listed version. A
        // download of this version under way for less than 300 seconds is left alone, while an
        // older one passes the test.
        if (!kept_by_pin(file.path, pins, watches) || presence_of(presence, file.path, file.version, now) != "online")
            continue;
        if (add_keep_local(state, file.path) || queue_pending(state, file.path)) {
            record_change(state, file.path, Change::Updated);
            start_watch_relay(state, file);
            queued = true;
        }
    }
    return queued;
}

void retry_failed_relays(FinderBridgeState& state, const DeepListing& listing) {
    const PathSet failed = state.relays_failed.copy();
    if (failed.empty()) return;
    // Goes through the listing because start_watch_relay needs the file's record, not just its
    // path. A failed path that this listing lacks is not retried here.
    for (const FinderItemRecord& file : listing.files)
        if (failed.contains(file.path)) start_watch_relay(state, file);
}

void signal(FinderBridgeState& state) {
    // The callback may be unset, and then nothing is signalled.
    if (state.app.signal_working_set) state.app.signal_working_set();
}

asio::awaitable<bool> refresh_kept_folders(FinderBridgeState& state, const storage::StorageSession& session,
                                           const platform::StopReceiver& stop) {
    for (const std::string& folder : kept_folders(state)) {
        auto listed = co_await list_folder_items(state, session, folder, KeepOnly::Yes);
        // Checked right after the await, before the result touches the state, so a stop leaves
        // this folder and the remaining ones as they were.
        if (stop.stop_requested()) co_return false;
        // One folder's failure is logged and skipped, so the others still get their refresh.
        if (!listed) {
            log_line(listed.error().message);
            continue;
        }
        // A fallback listing would count every file of the folder as deleted.
        if (listed->service_unanswered) {
            log_line("Could not list " + folder + ": the service did not answer.");
            continue;
        }
        note_seen_folders(state, *listed);
        const MergeOutcome merged = merge_folder_listing(state, folder, *listed);
        bool added = merged.had_listing && keep_present_files(state, folder, *listed);
        // The call comes first here as well: with added in front, a true value would skip the
        // queueing.
        added = queue_new_files(state, *listed, merged.new_kept_files) || added;
        retry_failed_relays(state, *listed);
        // Signalled for each folder, so Finder need not wait until the remaining folders are
        // listed.
        if (added) signal(state);
        if (listed->truncated) log_line("offline folder " + folder + " has more files than this pass can list");
    }
    co_return true;
}

std::vector<std::string> live_interest(FinderBridgeState& state) {
    const std::uint64_t now = unix_now(state.clock);
    std::vector<std::string> stale;
    std::vector<std::string> live;
    {
        // interest, then listing_snapshots: one of the drive state's nested pairs.
        auto interest = state.interest.lock();
        // With a limit of 9 seconds, a folder stamped 100 is live at 108 and stale at 109. The
        // test now > stamp keeps the unsigned subtraction from wrapping when the clock has gone
        // back; such a folder counts as live.
        for (const auto& [folder, stamp] : *interest)
            (now > stamp && now - stamp >= interest_seconds ? stale : live).push_back(folder);
        // Erased in a second loop, since removing entries from the map while the loop above walks
        // it would invalidate its iterator.
        for (const std::string& folder : stale) {
            interest->erase(folder);
            // The snapshot goes together with the interest, so a folder that is looked at again
            // starts from an empty one.
            state.listing_snapshots.with([&](Listings& snapshots) { snapshots.erase(folder); });
        }
    }
    return live;
}

void compare_snapshot(FinderBridgeState& state, const std::string& folder, const FolderRecords& records) {
    FolderListing fresh;
    for (const FinderItemRecord& record : records) fresh.insert_or_assign(record.path, record.version);
    state.listing_snapshots.with([&](Listings& snapshots) {
        // The first comparison creates an empty listing here, so each entry is recorded as updated
        // and none as deleted. Later, going from {a: 1, b: 1} to {a: 2, c: 1} records a and c as
        // updated and b as deleted.
        const FolderListing& previous = snapshots[folder];
        for (const auto& [path, version] : fresh)
            if (const auto found = previous.find(path); found == previous.end() || found->second != version)
                record_change(state, path, Change::Updated);
        for (const auto& [path, version] : previous)
            if (!fresh.contains(path)) record_change(state, path, Change::Deleted);
        // previous refers to this same entry, so it may be replaced only after both loops have
        // read it.
        snapshots[folder] = std::move(fresh);
    });
    mark_changed(state, folder);
}

asio::awaitable<bool> refresh_interest_folders(FinderBridgeState& state, const storage::StorageSession& session,
                                               const platform::StopReceiver& stop) {
    for (const std::string& folder : live_interest(state)) {
        auto listed = co_await fetch_folder_listing(state, session, folder);
        if (stop.stop_requested()) co_return false;
        if (!listed) {
            log_line(listed.error().message);
            continue;
        }
        compare_snapshot(state, folder, *listed);
    }
    co_return true;
}

// The steps after the flag is set; false when the stop came in between.
asio::awaitable<void> pass_steps(FinderBridgeState& state, const platform::StopReceiver& stop) {
    // Expiry comes first so that a folder whose watch has just ended loses its "keep" pin before
    // kept_folders reads the pins, and is not listed as a kept folder in this pass.
    expire_watches(state, unix_now(state.clock));
    prune_pending(state);
    auto session = state.session.with(storage::current_session);
    // Without a session the pass ends after expiry and pruning, the steps that take no session.
    if (!session) co_return;
    if (!co_await refresh_kept_folders(state, *session, stop)) co_return;
    if (!co_await refresh_interest_folders(state, *session, stop)) co_return;
    // Tested after both refreshes, so entries they added count too; one list that is not empty is
    // enough.
    const bool waiting = !state.pending.with([](const PendingList& pending) { return pending.empty(); }) ||
                         !state.changed.with([](const PathSet& changed) { return changed.empty(); });
    if (waiting) signal(state);
}

}  // namespace

asio::awaitable<void> run_bridge_pass(std::shared_ptr<FinderBridgeState> state, platform::StopReceiver stop) {
    // exchange returns the old value, so a second pass leaves at once and does not clear the flag,
    // which belongs to the one still running.
    if (state->refresh_running.exchange(true, std::memory_order_seq_cst)) co_return;
    // An exception is logged and ends only this pass. If it escaped, the store below would be
    // skipped and later passes would all return at once.
    try {
        co_await pass_steps(*state, stop);
    } catch (const std::exception& failure) {
        log_line(std::string{"the refresh pass failed: "} + failure.what());
    }
    state->refresh_running.store(false, std::memory_order_release);
}

}  // namespace fl::finder
