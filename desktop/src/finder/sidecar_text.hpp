#pragma once
// The bytes of the staging folder's JSON files: upload sidecars and orphans.json, read from
// disk where anything may have been left, and the sidecar text written.
#include "finder/drive_types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fl::finder {

// What a sidecar's bytes hold. object is false for anything but a JSON object; invalid_json is
// true for bytes that are no JSON at all.
struct SidecarText {
    bool invalid_json = false;
    bool object = false;
    std::optional<std::string> path;    // when `path` is text
    std::optional<std::uint64_t> size;  // when `size` is an unsigned integer
};
SidecarText parse_upload_sidecar(std::string_view text);

// The names of an orphans.json: the strings of a JSON array; anything else reads as none.
PathSet parse_orphans(std::string_view text);

// Compact sidecar text, keys path then size.
std::string sidecar_json(std::string_view destination, std::uint64_t size);

}  // namespace fl::finder
