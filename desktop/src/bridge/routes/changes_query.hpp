#pragma once
// The query of GET /v1/changes: since (the extension's anchor) and an optional folder. Pieces
// split at "&", each at its first "=" into key and value; keys compared exactly, the last of a
// repeated key wins, unknown keys are ignored. Never fails: what cannot be read is left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fl::bridge::routes {

struct ChangesQuery {
    std::uint64_t since = 0;
    std::optional<std::string> folder;  // a canonical Storage path

    friend bool operator==(const ChangesQuery&, const ChangesQuery&) = default;
};

// since: percent-decoded, an unsigned 64-bit decimal with one optional leading "+"; an empty
// value, a lone sign, any other character or an overflow give 0. folder: percent-decoded and
// normalised; a refused path gives no folder.
ChangesQuery read_changes_query(std::string_view query);

// The since rule on a decoded value.
std::uint64_t read_anchor(std::string_view text);

}  // namespace fl::bridge::routes
