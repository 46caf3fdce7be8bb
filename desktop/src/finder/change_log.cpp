/*
 * Keeps the change journal and decides when a changed path may be shown to Finder. Callers bracket
 * work on a path with begin_path_activity and end_path_activity; mark_changed consults that record
 * and files the path under `deferred` or `changed`. Deferred paths move on only when
 * release_deferred_changes runs after the quiet period. Except for the purely journal-reading
 * step, the routines work through the shared state, taking one field lock at a time.
 */
#include "finder/change_log.hpp"

#include "finder/availability.hpp"
#include "finder/state_files.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace fl::finder {

namespace {

using Mono = std::chrono::steady_clock::time_point;
using Activities = std::map<std::string, PathActivity, std::less<>>;

constexpr auto quiet_period = std::chrono::seconds{3};

// Elapsed time counts in whole seconds, so anything short of 3.0 s is still busy.
bool within_quiet_period(Mono idle_since, Mono now) { return idle_since > now || now - idle_since < quiet_period; }

// An unfinished use outweighs any idle time. With no use left, an end 2.9 s ago is still busy and
// one 3.0 s ago is not.
bool busy(const PathActivity& activity, Mono now) {
    if (activity.uses > 0) return true;
    return activity.idle_since && within_quiet_period(*activity.idle_since, now);
}

}  // namespace

void record_change(FinderBridgeState& state, std::string_view path, Change change) {
    state.change_log.with([&](ChangeLog& log) {
        // Stopping at the largest value matters because a wrap to 0 would make new entries look
        // older than every anchor already handed out.
        if (log.counter < std::numeric_limits<std::uint64_t>::max()) ++log.counter;
        log.entries.push_back({std::string{path}, log.counter, change == Change::Deleted});
        while (log.entries.size() > ChangeLog::max_entries) log.entries.pop_front();
    });
}

std::optional<std::string_view> next_deleted_child(const std::deque<ChangeRecord>& entries, std::size_t& cursor,
                                                   std::uint64_t anchor, std::string_view folder) {
    while (cursor < entries.size()) {
        // The cursor advances before the test, so rejected entries are not looked at again. With
        // anchor 5 and folder "/Storage/A", a deletion of "/Storage/A/x" at sequence 6 is
        // returned, while one at sequence 5 or of "/Storage/A/b/c" is passed over. The returned
        // view points into the entry, so it must not outlive that entry in the log.
        const ChangeRecord& entry = entries[cursor++];
        if (entry.deleted && entry.sequence > anchor && parent_storage_path(entry.path) == folder) return entry.path;
    }
    return std::nullopt;
}

bool path_busy(FinderBridgeState& state, std::string_view path) {
    const Mono now = state.clock.monotonic_now();
    return state.active_paths.with([&](const Activities& active) {
        // The path's own entry is looked up apart from the range of entries beneath it; either one
        // being busy is enough.
        if (const auto own = active.find(path); own != active.end() && busy(own->second, now)) return true;
        const auto [first, last] = range_under(active, path);
        return std::any_of(first, last, [&](const auto& item) { return busy(item.second, now); });
    });
}

bool recently_active(FinderBridgeState& state, std::string_view path) {
    const Mono now = state.clock.monotonic_now();
    return state.active_paths.with([&](const Activities& active) {
        const auto found = active.find(path);
        return found != active.end() && busy(found->second, now);
    });
}

void begin_path_activity(FinderBridgeState& state, std::string_view path) {
    state.active_paths.with([&](Activities& active) {
        auto it = active.find(path);
        if (it == active.end()) it = active.emplace(std::string{path}, PathActivity{}).first;
        ++it->second.uses;
        // A new use cancels the quiet period left by an earlier one, which starts afresh when the
        // last use ends.
        it->second.idle_since.reset();
    });
}

void end_path_activity(FinderBridgeState& state, std::string_view path) {
    const Mono now = state.clock.monotonic_now();
    state.active_paths.with([&](Activities& active) {
        if (const auto it = active.find(path); it != active.end()) {
            PathActivity& activity = it->second;
            // Tested before the decrement: of two overlapping uses, the first end takes 2 to 1
            // without a stamp and the second takes 1 to 0 and stamps the time.
            if (activity.uses <= 1) activity.idle_since = now;
            if (activity.uses > 0) --activity.uses;
        }
        // Sweeps the whole map, not just this path, so finished paths do not pile up. The entry
        // stamped above has been idle for zero seconds and therefore stays.
        std::erase_if(active, [&](const auto& item) {
            const PathActivity& activity = item.second;
            return activity.uses == 0 && (!activity.idle_since || !within_quiet_period(*activity.idle_since, now));
        });
    });
}

void mark_changed(FinderBridgeState& state, std::string_view path) {
    const bool held_back = path_busy(state, path);
    (held_back ? state.deferred : state.changed).with([&](PathSet& set) { set.emplace(path); });
}

void release_deferred_changes(FinderBridgeState& state) {
    // Working on a copy leaves the `deferred` lock free while path_busy takes the one on
    // active_paths.
    const PathSet waiting = state.deferred.copy();
    for (const std::string& path : waiting) {
        if (path_busy(state, path)) continue;
        state.deferred.with([&](PathSet& deferred) { deferred.erase(path); });
        state.changed.with([&](PathSet& changed) { changed.insert(path); });
    }
}

void notify_finder_change(FinderBridgeState& state, std::string_view path) {
    mark_changed(state, path);
    const std::string_view parent = parent_storage_path(path);
    // A path that is its own parent is marked just once. Both marks come before the signal, so
    // they are in place when Finder is asked to re-read.
    if (parent != path) mark_changed(state, parent);
    if (state.app.signal_working_set) state.app.signal_working_set();
}

void remember_sizes(FinderBridgeState& state, std::span<const FinderItemRecord> records) {
    state.known_sizes.with([&](auto& sizes) {
        for (const FinderItemRecord& record : records) {
            // The record's size is signed; a negative one would turn into a huge number in the
            // cast below.
            if (record.directory || record.size <= 0) continue;
            sizes.insert_or_assign(record.path, static_cast<std::uint64_t>(record.size));
        }
    });
}

void update_presence_version(FinderBridgeState& state, std::string_view path, std::string_view version) {
    const std::uint64_t now = unix_now(state.clock);
    const bool changed = state.presence.with([&](PresenceMap& presence) {
        const auto it = presence.find(path);
        if (it == presence.end()) return false;
        PresenceEntry& entry = it->second;
        if (entry.state != "downloaded" && entry.state != "downloading") return false;
        entry.version = std::string{version};
        entry.at = now;
        return true;
    });
    // Saved after the presence lock is released, because a save takes the file's write lock first
    // and the field lock second.
    if (changed) save_presence(state);
}

}  // namespace fl::finder
