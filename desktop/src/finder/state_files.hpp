#pragma once
// The Finder drive's state files in the support folder, one per field:
//   pins.json  watch-until.json  presence.json  keep-local.json  listings.json  listing-full.json
// Loaders read one file each and never fail (a missing, unreadable or malformed file reads as
// empty). Savers write the whole field; a failed write is silent and leaves the old file, and
// the in-memory field stays authoritative.
//
// Saves of one file are serialised process-wide from the snapshot through the rename: the file
// lock is taken before the field lock, so whichever save takes its snapshot later also renames
// later, and the newest state always lands last.
#include "finder/bridge_state.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fl::finder {

inline constexpr std::string_view pins_file = "pins.json";
inline constexpr std::string_view watches_file = "watch-until.json";
inline constexpr std::string_view presence_file = "presence.json";
inline constexpr std::string_view keep_local_file = "keep-local.json";
inline constexpr std::string_view listings_file = "listings.json";
inline constexpr std::string_view listing_full_file = "listing-full.json";

enum class WriteWhen {
    Always,
    Changed,  // skip the write when the bytes equal what this process last wrote or read there
};

// Runs snapshot under the file's write lock and writes what it returns (nothing: no write)
// through ".{name}.tmp", fsync and rename. Creates the folder when missing. Silent.
void save_state_file(const std::filesystem::path& folder, std::string_view name, WriteWhen when,
                     const std::function<std::optional<std::string>()>& snapshot);

// The value as compact JSON, keys in ascending byte order, saved as above.
void write_state_file(const std::filesystem::path& folder, std::string_view name, const nlohmann::json& value);

Pins load_pins(const std::filesystem::path& folder);
Watches load_watches(const std::filesystem::path& folder);
PresenceMap load_presence(const std::filesystem::path& folder);
PathSet load_keep_local(const std::filesystem::path& folder);
Listings load_listings(const std::filesystem::path& folder);
PathSet load_listing_full(const std::filesystem::path& folder);

// All six, in the order the drive start reads them.
LoadedState load_state_files(const std::filesystem::path& folder);

void save_pins(FinderBridgeState& state);
void save_watches(FinderBridgeState& state);
// Serialised while the presence lock is held.
void save_presence(FinderBridgeState& state);
void save_keep_local(FinderBridgeState& state);
// The two listing files are written only when their content changed.
void save_listings(FinderBridgeState& state);
void save_listing_full(FinderBridgeState& state);

}  // namespace fl::finder
