#pragma once
// The two state edits by which the background loop keeps files of a kept folder on the Mac:
// the keep-local set (saved as keep-local.json) and the pending-download list Finder fetches.
#include "finder/bridge_state.hpp"

#include <string_view>

namespace fl::finder {

// True when the path was new to `keep_local`; then keep-local.json is saved, the path is queued
// and its parent folder marked changed.
bool add_keep_local(FinderBridgeState& state, std::string_view path);

// True when the path was not pending yet; it goes to the front of the list.
bool queue_pending(FinderBridgeState& state, std::string_view path);

}  // namespace fl::finder
