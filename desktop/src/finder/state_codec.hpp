#pragma once
// The six Finder state files as bytes: exact compact encoders and the readers of each file's
// shape. Pure (std and the JSON library only), so the readers can be fuzzed on their own.
//
// Readers never fail: a file that is not exactly its shape reads as empty. Leading and trailing
// white space is allowed, anything after the value is not, and nesting deeper than
// max_state_nesting levels is refused before it is built. A key repeated in one object keeps
// its last value, except inside a watch object, where it rejects the whole file.
//
// Encoders write compact JSON with keys in ascending byte order and the library's own string
// escaping. They give nothing when a text is not valid UTF-8 (which no JSON file may hold);
// the caller then keeps the old file.
#include "finder/drive_types.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fl::finder {

inline constexpr std::size_t max_state_nesting = 128;

// pins.json: {path: policy}, any string policy.
Pins decode_pins(std::string_view bytes);
// watch-until.json, strict: one bad watch empties the whole map.
Watches decode_watches(std::string_view bytes);
// presence.json, lenient entry by entry; "downloading" entries do not survive a restart.
PresenceMap decode_presence(std::string_view bytes);
// keep-local.json and listing-full.json: an array of strings.
PathSet decode_path_array(std::string_view bytes);
// listings.json: {folder: {item path: version}}.
Listings decode_listings(std::string_view bytes);

std::optional<std::string> encode_pins(const Pins& pins);
std::optional<std::string> encode_watches(const Watches& watches);
std::optional<std::string> encode_presence(const PresenceMap& presence);
std::optional<std::string> encode_path_array(const PathSet& paths);
std::optional<std::string> encode_listings(const Listings& listings);

}  // namespace fl::finder
