#pragma once
// Which folders Finder is looking at: the extension touches each folder it shows every 2 s, and
// the background loop keeps the newest 12 of them fresh.
#include "finder/bridge_state.hpp"

#include <cstddef>
#include <string_view>

namespace fl::finder {

inline constexpr std::size_t interest_limit = 12;

enum class ReadFailed { No, Yes };

// Stamps folder with the current Unix second. Beyond 12 folders the oldest stamps go (equal
// stamps in path order), each with its listing snapshot. When Finder's last read of the folder
// failed, the folder is marked changed so that it is offered for re-reading.
void note_folder_interest(FinderBridgeState& state, std::string_view folder, ReadFailed failed);

}  // namespace fl::finder
