#pragma once
// How Finder learns of changes: the change journal read by /v1/anchor and /v1/changes, the set
// of folders to re-read, and the throttled working-set signal. Changes on a path the
// application is busy with (an upload, a move) are held back in `deferred` until the path has
// been quiet for 3 seconds of the monotonic clock.
#include "finder/bridge_state.hpp"
#include "finder/civil_time.hpp"
#include "finder/item_record.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fl::finder {

// Appends {path, next sequence, deleted}; the first change of a fresh log gets 2, the counter
// saturates at the largest value, and only the newest 2000 entries are kept.
enum class Change { Updated, Deleted };
void record_change(FinderBridgeState& state, std::string_view path, Change change);

// One step over the log for /v1/changes: from index cursor on, the next entry that is a
// deletion newer than anchor of a direct child of folder. cursor moves past it.
std::optional<std::string_view> next_deleted_child(const std::deque<ChangeRecord>& entries, std::size_t& cursor,
                                                   std::uint64_t anchor, std::string_view folder);

// Busy: a use is unfinished, or the last one ended fewer than 3 whole seconds ago (or in the
// future). path_busy asks about path and everything under it; recently_active about path only.
bool path_busy(FinderBridgeState& state, std::string_view path);
bool recently_active(FinderBridgeState& state, std::string_view path);
void begin_path_activity(FinderBridgeState& state, std::string_view path);
// Ends one use and purges entries idle for 3 seconds or more.
void end_path_activity(FinderBridgeState& state, std::string_view path);

// Into `deferred` when the path is busy, else into `changed`.
void mark_changed(FinderBridgeState& state, std::string_view path);
// Moves deferred paths that are no longer busy into `changed`.
void release_deferred_changes(FinderBridgeState& state);
// Marks path and its parent changed, then asks Finder to re-read its working set.
void notify_finder_change(FinderBridgeState& state, std::string_view path);

// Last listed size of each file; folders and size 0 leave the map as it was.
void remember_sizes(FinderBridgeState& state, std::span<const FinderItemRecord> records);

// Re-stamps a "downloaded" or "downloading" presence with a new version (after a move) and
// saves presence.json; any other presence is left alone and nothing is written.
void update_presence_version(FinderBridgeState& state, std::string_view path, std::string_view version);


}  // namespace fl::finder
