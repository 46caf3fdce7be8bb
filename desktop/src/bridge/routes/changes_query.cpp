/*
 * Reads the query in two steps: it first splits the raw text and remembers the last value of each
 * known key, then decodes and converts those values. Splitting before decoding keeps an encoded
 * "&" or "=" inside a folder name from being taken for a separator.
 */
#include "bridge/routes/changes_query.hpp"

#include "bridge/storage_path.hpp"

#include <limits>

namespace fl::bridge::routes {

std::uint64_t read_anchor(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value cannot wrap: after 1844674407370955161 a digit 5
        // gives exactly the maximum, while a 6 returns 0.
        if (value > (max - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

ChangesQuery read_changes_query(std::string_view query) {
    std::optional<std::string_view> since;
    std::optional<std::string_view> folder;
    std::size_t start = 0;
    // Setting start one past the end finishes the loop; an empty query passes once with an empty
    // key, which matches nothing.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view piece = query.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = piece.find('=');
        // Without "=" the whole piece is the key and the value is empty, so "since=5&since" reads
        // as 0.
        const std::string_view key = piece.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
        if (key == "since") since = value;
        if (key == "folder") folder = value;
    }
    ChangesQuery read;
    if (since) read.since = read_anchor(percent_decode(*since));
    if (folder) {
        if (auto path = normalize_storage_path(percent_decode(*folder))) read.folder = std::move(*path);
    }
    return read;
}

}  // namespace fl::bridge::routes
