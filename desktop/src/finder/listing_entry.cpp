/*
 * Reads storage's JSON listing entries into ListingEntry values, tolerating odd types field by
 * field. An entry without a usable name is dropped, while a bad size or mode falls back to a
 * default. read_listing_entry picks the fields out as pointers into the JSON and read_entry_fields
 * judges them, so the JSON must stay alive until the entry is built.
 */
#include "finder/listing_entry.hpp"

#include "bridge/bridge_text.hpp"
#include "finder/drive_types.hpp"
#include "finder/listing_fields.hpp"

#include <algorithm>
#include <limits>

namespace fl::finder {

namespace {

constexpr std::uint64_t folder_flag = std::uint64_t{1} << 31;       // the storage server's own mode values
constexpr std::uint64_t unix_folder_type = std::uint64_t{1} << 14;  // S_IFDIR

// Digits below base with one optional leading "+", within 32 bits.
std::optional<std::uint64_t> read_digits(std::string_view text, unsigned base) {
    // Only one sign is taken off: "+755" reads as "755", while "++755" fails at the second plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value fits 32 bits before the next multiplication and the
        // 64-bit arithmetic cannot wrap, however long the text is.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return value;
}

std::int64_t read_size(const nlohmann::json* size) {
    if (size == nullptr) return 0;
    // Tested first because is_number_integer is also true for unsigned values, and reading one
    // above the signed maximum as signed would turn it negative. Such a size becomes 0.
    if (size->is_number_unsigned()) {
        const auto value = size->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(value)
                   : 0;
    }
    // Negative sizes pass through unchanged; read_entry_fields needs -1 to recognise a folder.
    if (size->is_number_integer()) return size->get<std::int64_t>();
    return 0;
}

std::string read_mtime(const nlohmann::json* modified) {
    if (modified == nullptr) return default_mtime();
    if (modified->is_string()) return modified->get<std::string>();
    // A value that is not a string is kept as its JSON text, so the number 1700 becomes "1700".
    return modified->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The name becomes one path segment below its folder, so separators and the two dot names are
// refused.
bool is_plain_name(std::string_view name) {
    // A loop rather than find_first_of, which searches the two separators once per byte.
    const bool separated = std::any_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; });
    return !name.empty() && name != "." && name != ".." && !separated;
}

const nlohmann::json* field(const nlohmann::json& entry, std::string_view key) {
    const auto found = entry.find(key);
    return found == entry.end() ? nullptr : &*found;
}

}  // namespace

std::optional<ListingEntry> read_entry_fields(const EntryFields& fields) {
    if (fields.name == nullptr || !fields.name->is_string()) return std::nullopt;
    const std::string_view trimmed = bridge::trim_unicode(fields.name->get_ref<const std::string&>());
    if (!is_plain_name(trimmed)) return std::nullopt;

    ListingEntry read;
    read.name = std::string{trimmed};
    read.size = read_size(fields.size);
    // A size of -1 settles it as a folder without looking at the mode. Otherwise a missing or
    // unreadable mode leaves it a file.
    if (read.size == -1) {
        read.directory = true;
    } else if (fields.mode != nullptr) {
        const auto bits = read_mode(*fields.mode);
        read.directory = bits && mode_is_folder(*bits);
    }
    read.mtime = read_mtime(fields.last_modified);
    return read;
}

std::optional<std::uint64_t> read_mode(const nlohmann::json& mode) {
    if (mode.is_number_unsigned()) return mode.get<std::uint64_t>();
    if (mode.is_number_integer()) {
        const auto value = mode.get<std::int64_t>();
        if (value < 0) return std::nullopt;
        return static_cast<std::uint64_t>(value);
    }
    if (!mode.is_string()) return std::nullopt;
    const std::string_view trimmed = bridge::trim_unicode(mode.get_ref<const std::string&>());
    // Octal is tried first, and a digit 8 or 9 sends the text on to decimal. "40755" is octal for
    // 16877, and "16877" fails as octal at its 8 and is read as decimal, so both give the same
    // mode.
    if (auto octal = read_digits(trimmed, 8)) return octal;
    return read_digits(trimmed, 10);
}

bool mode_is_folder(std::uint64_t mode) {
    // Bits above the low 32 are ignored. For 16877, bit 14 (16384) is set, so it is a folder;
    // 33188, octal 100644, has neither flag.
    const std::uint64_t low = mode & std::numeric_limits<std::uint32_t>::max();
    return (low & (folder_flag | unix_folder_type)) != 0;
}

std::optional<ListingEntry> read_listing_entry(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    return read_entry_fields(
        {field(entry, "name"), field(entry, "size"), field(entry, "mode"), field(entry, "last_modified")});
}

// Keeps the order of the array but can return fewer entries than it holds, since unreadable ones
// are skipped. Anything other than an array gives an empty result.
std::vector<ListingEntry> read_listing_entries(const nlohmann::json& entries) {
    std::vector<ListingEntry> read;
    if (!entries.is_array()) return read;
    read.reserve(entries.size());
    for (const nlohmann::json& entry : entries)
        if (auto one = read_listing_entry(entry)) read.push_back(std::move(*one));
    return read;
}

}  // namespace fl::finder
