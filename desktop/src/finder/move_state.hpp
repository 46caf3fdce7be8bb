#pragma once
// What the drive keeps under a path follows a move of the item in Storage: before the storage
// rename the uploads (entries, job destinations, queued jobs, upload presence, activity) move
// and can be put back if storage refuses; after it the cached state (pending downloads,
// keep-local set, presence) moves and the versions of the affected items are held a while, so
// that Finder does not see them change back and forth.
#include "finder/bridge_state.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fl::finder {

// to when path is from; to + "/" + rest when path is from + "/" + rest; none otherwise
// ("/Storage/AB" is not under "/Storage/A").
std::optional<std::string> rebase_path(std::string_view path, std::string_view from, std::string_view to);

struct MovedUploads {
    using PathMove = std::pair<std::string, std::string>;  // old, new
    struct JobMove {
        std::string id;
        std::string old_path;
        std::string new_path;
        friend bool operator==(const JobMove&, const JobMove&) = default;
    };
    std::vector<PathMove> uploads;      // upload entries and job destinations
    std::vector<JobMove> job_paths;     // changed job destinations
    std::vector<JobMove> queued_jobs;   // queued jobs whose own path changed
    std::vector<PathMove> presence;     // upload presence entries moved
    std::vector<PathMove> activity;     // path activities moved

    // Nothing of an upload was moved.
    bool empty() const { return uploads.empty() && job_paths.empty() && queued_jobs.empty() && presence.empty(); }
};

MovedUploads move_upload_state(FinderBridgeState& state, std::string_view from, std::string_view to);
void restore_upload_state(FinderBridgeState& state, const MovedUploads& moved);

// Re-keys pending downloads (moved ones to the front), keep-local and presence; returns every
// old and new path touched, cached listing items included, with from and to.
PathSet move_cached_state(FinderBridgeState& state, std::string_view from, std::string_view to);

// Holds each path's current version for 120 seconds in moved_items.
void hold_moved_items(FinderBridgeState& state, const PathSet& paths, std::string_view from, std::string_view to);

}  // namespace fl::finder
