/*
 * Turns a request body into typed values for the POST routes. A route parses the body once with
 * request_body, then reads single keys; the readers all go through body_field, which substitutes a
 * shared null for anything absent, so they need just one type check each. Errors arise from
 * parsing and from path normalisation.
 */
#include "bridge/routes/body_fields.hpp"

#include "bridge/bridge_token.hpp"
#include "bridge/storage_path.hpp"

namespace fl::bridge::routes {

namespace {

// Static, so that body_field can return a reference to it that outlives the call.
const nlohmann::json& null_value() {
    static const nlohmann::json null;
    return null;
}

}  // namespace

std::expected<nlohmann::json, BridgeError> request_body(const BridgeRequest& request) {
    return parse_bridge_json(request.body);
}

// The result points into body or at the shared null, so body must outlive it.
const nlohmann::json& body_field(const nlohmann::json& body, std::string_view key) {
    if (!body.is_object()) return null_value();
    const auto found = body.find(key);
    return found == body.end() ? null_value() : *found;
}

std::string body_text(const nlohmann::json& body, std::string_view key, std::string_view fallback) {
    const nlohmann::json& value = body_field(body, key);
    // The type is tested first because get throws on a mismatch.
    return value.is_string() ? value.get<std::string>() : std::string{fallback};
}

bool body_bool(const nlohmann::json& body, std::string_view key, bool fallback) {
    const nlohmann::json& value = body_field(body, key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

std::expected<std::string, BridgeError> storage_path_of(const nlohmann::json& value) {
    const std::string_view text = value.is_string() ? std::string_view{value.get_ref<const std::string&>()} : "";
    auto path = normalize_storage_path(text);
    if (!path) return std::unexpected(BridgeError::bad_request(std::move(path.error())));
    return std::move(*path);
}

std::expected<std::string, BridgeError> body_path(const nlohmann::json& body, std::string_view key) {
    return storage_path_of(body_field(body, key));
}

}  // namespace fl::bridge::routes
