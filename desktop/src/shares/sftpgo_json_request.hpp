#pragma once
// sftpgo_json_request: the web interface's shares client reaches the storage server's share
// endpoints through this one narrow call. Only "shares" and "shares/…" under the user API,
// only GET, POST and DELETE, bodies up to 1 MiB; any answer is handed back as it came.
// Blocks the calling thread.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace fl::shares {

inline constexpr std::size_t kShareBodyLimit = 1'048'576;

struct SftpgoJsonRequestArgs {
    std::string server_url;
    std::string endpoint;  // "shares", "shares?limit=500&order=DESC", "shares/" + an encoded id
    std::string method;
    std::optional<std::string> api_key;
    std::optional<std::string> access_token;
    std::optional<std::string> body;
};

// {status, body, objectId, location} in that order for any status the server answers; the
// error is one user-facing text ("Invalid share request", "Share method is not allowed", ...).
std::expected<nlohmann::ordered_json, std::string> sftpgo_json_request(const SftpgoJsonRequestArgs& args);

}  // namespace fl::shares
