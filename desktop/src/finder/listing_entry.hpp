#pragma once
// One entry of a storage folder listing, as the service (object-store accounts) and the storage
// server both send it: {name, size, mode, last_modified}, other keys ignored. The reader takes
// whatever JSON arrives and keeps only entries that name one item of the folder itself.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::finder {

struct ListingEntry {
    std::string name;  // trimmed; never empty, ".", ".." and never holding "/" or "\"
    std::int64_t size = 0;
    bool directory = false;
    std::string mtime;  // last_modified as given: text unchanged, other JSON compact, "0" when missing

    friend bool operator==(const ListingEntry&, const ListingEntry&) = default;
};

// The entry, or none when it is not an object or its name is missing, blank or not a plain
// name. size: an integer that fits signed 64 bits (negative ones too), else 0. A folder: size
// -1, or bit 31 or bit 14 of the mode's low 32 bits.
std::optional<ListingEntry> read_listing_entry(const nlohmann::json& entry);

// The entries kept from a listing, in order; an array's other elements are skipped.
std::vector<ListingEntry> read_listing_entries(const nlohmann::json& entries);

// The same for a listing sent as JSON text, read as it is parsed rather than through a whole
// document (a folder may hold tens of thousands of entries). None when the text is not one
// JSON array.
std::optional<std::vector<ListingEntry>> read_listing_text(std::string_view text);

// Mode bits from a JSON mode: a non-negative integer as it is; a text trimmed and read as
// octal, else decimal (one optional "+", at most 32 bits); none for anything else.
std::optional<std::uint64_t> read_mode(const nlohmann::json& mode);

// The mode marks a folder: the storage server's directory flag (bit 31) or the Unix directory
// type (bit 14).
bool mode_is_folder(std::uint64_t mode);

}  // namespace fl::finder
