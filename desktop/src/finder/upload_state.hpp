#pragma once
// Finder uploads in the drive state: the item record of a file the bridge is uploading, shown
// before storage lists it.
#include "finder/bridge_state.hpp"
#include "finder/item_record.hpp"

#include <string_view>

namespace fl::finder {

// The record of an upload in `uploads`: a file of the entry's size, version and state (its
// error as uploadError when there is one), stamped now, with the policy its pins give.
FinderItemRecord uploading_item(FinderBridgeState& state, std::string_view path, const UploadEntry& entry);

}  // namespace fl::finder
