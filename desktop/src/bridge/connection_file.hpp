#pragma once
// connection.json, which tells the File Provider extension where the bridge listens and which
// token to send, and the temporary files of the streamed routes.
#include "platform/temp_file.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fl::bridge {

inline constexpr std::string_view kConnectionFileName = "connection.json";

// Writes {"port":...,"token":...} (compact, in that order) to folder/connection.json. The
// file holds the token, so it is written 0600 to a temporary name and renamed into place in a
// 0700 folder: it is never readable by others, not even for a moment. Fails with "Could not
// save the Finder connection: {cause}".
std::expected<void, std::string> write_connection_file(const std::filesystem::path& folder, std::uint16_t port,
                                                       std::string_view token);

// A new name "ferrylane-finder-{pid}-{nanos}-{counter}" in this user's private temporary
// folder; the counter keeps names apart within the process.
std::expected<std::filesystem::path, std::string> finder_temp_path();

// A new temporary file under such a name: created exclusively, 0600, never through a link.
std::expected<platform::TempFile, std::string> create_finder_temp_file();

}  // namespace fl::bridge
