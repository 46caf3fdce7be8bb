#pragma once
// connection.json as the extension reads it: the loopback port and bearer token the desktop
// application announces when it starts the Finder drive.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fl::finder_extension {

struct FinderConnection {
    std::int64_t port = 0;
    std::string token;

    bool operator==(const FinderConnection&) const = default;
};

// A usable connection from the file's bytes: a JSON object whose "port" is an integer from 1 to
// 65535 and whose "token" is a text that is not empty; other keys are ignored. A port beyond
// 65535 is refused rather than cut down to another port, where the token would then go.
std::optional<FinderConnection> decode_finder_connection(std::string_view bytes);

// The whole file, read in 8192-byte chunks; or "errno N text" / "read errno N text".
std::expected<std::string, std::string> read_connection_bytes(const std::filesystem::path& path);

// The candidate files: connection.json in the bridge's support folder under the real home.
std::expected<std::filesystem::path, std::string> connection_file_path();

}  // namespace fl::finder_extension
