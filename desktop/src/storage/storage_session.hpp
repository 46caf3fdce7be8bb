#pragma once
// StorageSession: the signed-in account that the web interface hands to the back end. The
// service's web API is called at app_api_base with app_token as bearer; the storage server at
// server_url with api_key (X-SFTPGO-API-KEY) or else access_token.
#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace fl::storage {

struct StorageSession {
    std::string server_url;
    std::string api_key;
    std::string access_token;
    std::string app_token;
    std::string username;
    std::string app_api_base;
    std::string plan_key;

    friend bool operator==(const StorageSession&, const StorageSession&) = default;
};

// The camelCase record {serverUrl, apiKey, accessToken, appToken, username, appApiBase,
// planKey} in that order.
nlohmann::ordered_json to_json(const StorageSession& session);

// Reads the record; every field must be a string when present, missing ones read as empty. A
// server URL must pass check_server_url (its text is the refusal) and is kept in its checked form.
std::expected<StorageSession, std::string> storage_session_from_json(const nlohmann::json& value);

}  // namespace fl::storage
