#pragma once
// The watch relay: a new file in a kept folder whose watch carries a relay ("copy" or "move"
// and a local folder) is downloaded into that folder under a free name; "move" then deletes
// the source in Storage. At most one relay per path runs (`relays_running`); a failed one is
// reported with "finder-watch-relay-failed" and goes to `relays_failed`, to be started again
// when the file is next listed. Each relay's download holds a transfer slot, like the drive's
// other transfers, so a burst of new files cannot open thousands of downloads.
#include "finder/bridge_state.hpp"
#include "finder/item_record.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace fl::finder {

inline constexpr std::string_view relay_folder_refused = "Choose a folder on this Mac.";
inline constexpr std::string_view relay_name_refused = "That file name cannot be saved on this Mac.";
inline constexpr std::string_view relay_save_failed = "Could not save the file: ";
inline constexpr std::string_view relay_read_failed = "Could not read the file: ";
inline constexpr std::string_view relay_source_kept = "Saved the copy, but could not remove the original: ";

enum class RelayMode { Copy, Move };
struct RelayRule {
    RelayMode mode = RelayMode::Copy;
    std::string folder;  // as stored, untrimmed
};

// The relay of the longest watched folder that covers the path and has a relay mode and a
// non-blank folder (on equal length the first in path order); none without one.
std::optional<RelayRule> relay_rule_for(std::string_view path, const Watches& watches);

// Starts the relay of a listed file when a rule covers it and none of the path runs.
void start_watch_relay(FinderBridgeState& state, const FinderItemRecord& record);

}  // namespace fl::finder
