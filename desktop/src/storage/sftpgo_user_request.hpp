#pragma once
// sftpgo_user_request: one call of the storage server's user REST API for the web interface,
// which never talks to the server itself. Only the user's storage server in the service's
// domain, only paths under "/api/v2/user/", GET and POST, and DELETE only for a file
// ("files?path="), which the web interface's delete needs. Blocks the calling thread.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace fl::storage {

struct SftpgoUserRequestArgs {
    std::string server_url;
    std::string endpoint;  // after "/api/v2/user/", with its query
    std::string method;
    std::optional<std::string> api_key;
    std::optional<std::string> access_token;
};

// {status, body} for any status the server answers; errors are the texts of the checks
// ("Storage method is not allowed", "Invalid storage path", ...) or "Network error: …".
std::expected<nlohmann::ordered_json, std::string> sftpgo_user_request(const SftpgoUserRequestArgs& args);

}  // namespace fl::storage
