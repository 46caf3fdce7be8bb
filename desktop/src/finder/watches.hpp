#pragma once
// Folder watches: a folder pinned "keep" is watched by the background loop, which keeps its
// listing fresh and queues its new files. A watch is set, renewed or changed in depth with
// set_watch and removed, with everything that hung on it, with remove_watch.
#include "finder/bridge_state.hpp"

#include <cstdint>
#include <string_view>

namespace fl::finder {

struct WatchRequest {
    std::uint64_t seconds = 0;  // 0: no end
    bool nested = true;
    std::string relay;  // empty: no relay
    std::string relay_folder;
};

// Creates or replaces the folder's watch and saves watch-until.json. Renewing at the same depth
// keeps its start; a new watch or a change of depth restarts it and forgets the folder's cached
// listing. A shallow watch drops deeper paths from `keep_local` (when new or changed in depth)
// and from `pending`.
void set_watch(FinderBridgeState& state, std::string_view folder, const WatchRequest& request);

// Removes the watch, the folder's arrivals, keep-local entries and cached listing, saves each
// file that changed (watch-until.json always), then prunes `pending`.
void remove_watch(FinderBridgeState& state, std::string_view folder);

// The folder and every path under it leave `arrivals`.
void forget_arrivals(FinderBridgeState& state, std::string_view folder);
// The folder and every path under it leave `keep_local`; saved when something left.
void drop_keep_local_under(FinderBridgeState& state, std::string_view folder);
// The folder leaves `listings` and `listing_full`; the file of each field that changed is saved.
void forget_listing(FinderBridgeState& state, std::string_view folder);
// Keeps in `pending` only the paths some "keep" pin still covers.
void prune_pending(FinderBridgeState& state);

}  // namespace fl::finder
