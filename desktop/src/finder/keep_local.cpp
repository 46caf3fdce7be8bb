/*
 * Edits the keep-local set and the pending list. The set insert decides the rest: a path already
 * kept causes no file write, queueing or change mark.
 */
#include "finder/keep_local.hpp"

#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/state_files.hpp"

namespace fl::finder {

bool add_keep_local(FinderBridgeState& state, std::string_view path) {
    const bool added = state.keep_local.with([&](PathSet& keep) { return keep.insert(std::string{path}).second; });
    if (!added) return false;
    save_keep_local(state);
    queue_pending(state, path);
    mark_changed(state, parent_storage_path(path));
    return true;
}

bool queue_pending(FinderBridgeState& state, std::string_view path) {
    // Check and insert share one lock, so two callers cannot both queue the same path.
    return state.pending.with([&](PendingList& pending) {
        if (pending.contains(path)) return false;
        pending.push_front(std::string{path});
        return true;
    });
}

}  // namespace fl::finder
