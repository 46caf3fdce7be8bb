#pragma once
// The local side of a watch relay: the file is written to "{name}.part" beside its destination
// and published under the destination name only when complete. The ".part" file is created
// exclusively and the publish never replaces anything, so two relays of same-named files, or a
// user's own file of that name, never lose a byte: a clash takes the next free name.
#include "net/http_client.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fl::finder {

struct RelayCopy {
    std::filesystem::path destination;  // where it was published
    std::uint64_t size = 0;
};

// Failures are the user's texts: "Could not save the file: …" or "Could not read the file: …".
// expected_size (when set) must match the bytes received, else nothing is published. The copy
// is flushed to disk before it is published.
std::expected<RelayCopy, std::string> save_relay_copy(const std::filesystem::path& folder, std::string_view name,
                                                      net::HttpReply& body, std::optional<std::uint64_t> expected_size);

}  // namespace fl::finder
