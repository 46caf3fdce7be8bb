#pragma once
// Folding a fresh listing of a kept folder (pinned "keep") into the cached listings: change
// records for what appeared, changed or vanished, the folders Finder must re-read, the new
// files that must now be kept local, and one "finder-file-arrived" for the user.
#include "finder/bridge_state.hpp"
#include "finder/item_lookup.hpp"

#include <string_view>

namespace fl::finder {

inline constexpr std::uint64_t arrival_hold_seconds = 1800;
// A cached listing this long that was cut off may be missing files that are not new.
inline constexpr std::size_t cut_off_listing_size = 20'000;

struct MergeOutcome {
    PathSet new_kept_files;
    bool had_listing = false;  // the folder was cached before this call
};

// A first listing fills the cache silently. A listing cut off at its size limit is merged
// over the cache without change records, announcements or presence clean-up. A complete one
// replaces the cache; removed paths lose their presence; recently active paths are skipped;
// at most one new file is announced per call (and none twice within 1800 s). The event goes
// out while `arrivals` is locked, so the event sink must never block.
MergeOutcome merge_folder_listing(FinderBridgeState& state, std::string_view folder, const DeepListing& listing);

}  // namespace fl::finder
