/*
 * Converts the session to and from its JSON record by walking one table of keys and members.
 * Reading stops at the first field of a wrong type and checks the server address last, so a caller
 * gets a complete session or an error text.
 */
#include "storage/storage_session.hpp"

#include "net/url_checks.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace fl::storage {

namespace {
using Field = std::string StorageSession::*;
// A field listed here is both written and read, and the order is that of the written keys. The
// array's size must grow with the list, or it will not compile.
constexpr std::array<std::pair<const char*, Field>, 7> kFields{{
    {"serverUrl", &StorageSession::server_url},
    {"apiKey", &StorageSession::api_key},
    {"accessToken", &StorageSession::access_token},
    {"appToken", &StorageSession::app_token},
    {"username", &StorageSession::username},
    {"appApiBase", &StorageSession::app_api_base},
    {"planKey", &StorageSession::plan_key},
}};
}  // namespace

nlohmann::ordered_json to_json(const StorageSession& session) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    for (const auto& [key, field] : kFields) record[key] = session.*field;
    return record;
}

std::expected<StorageSession, std::string> storage_session_from_json(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(std::string{"The storage session must be an object."});
    StorageSession session;
    for (const auto& [key, field] : kFields) {
        const auto found = value.find(key);
        // Null reads like a missing key: the field keeps its empty default. Keys outside the table
        // are ignored.
        if (found == value.end() || found->is_null()) continue;
        if (!found->is_string()) return std::unexpected(fmt::format("The storage session's {} must be text.", key));
        session.*field = found->get<std::string>();
    }
    // The storage credentials go to this address with every request: it must be the service's.
    if (!session.server_url.empty()) {
        auto checked = net::check_server_url(session.server_url);
        if (!checked) return std::unexpected(checked.error());
        session.server_url = std::move(*checked);
    }
    return session;
}

}  // namespace fl::storage
