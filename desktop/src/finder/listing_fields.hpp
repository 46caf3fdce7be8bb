#pragma once
// The four keys a listing entry is read from, shared by the document reader and the streaming
// reader of listing texts. Internal to the listing readers.
#include "finder/listing_entry.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace fl::finder {

// Null: the key is missing.
struct EntryFields {
    const nlohmann::json* name = nullptr;
    const nlohmann::json* size = nullptr;
    const nlohmann::json* mode = nullptr;
    const nlohmann::json* last_modified = nullptr;
};

// The entry's rules (see read_listing_entry) applied to its keys.
std::optional<ListingEntry> read_entry_fields(const EntryFields& fields);

}  // namespace fl::finder
