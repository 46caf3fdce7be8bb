#pragma once
// Lenient reading of the JSON bodies of POST routes: a key that is missing or has the wrong
// type takes the route's default; only an unparsable body is refused.
#include "bridge/bridge_error.hpp"
#include "bridge/bridge_request.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace fl::bridge::routes {

// The body as JSON (null when empty), or 400 "The request was not valid JSON.".
std::expected<nlohmann::json, BridgeError> request_body(const BridgeRequest& request);

// The value of key when body is an object holding it; null otherwise.
const nlohmann::json& body_field(const nlohmann::json& body, std::string_view key);

// The text of key, or fallback when it is missing or not text.
std::string body_text(const nlohmann::json& body, std::string_view key, std::string_view fallback = {});

// The bool of key, or fallback when it is missing or not a bool.
bool body_bool(const nlohmann::json& body, std::string_view key, bool fallback);

// The Storage path of a text (a value that is not text counts as empty, so as "/Storage"), or
// the normaliser's refusal as 400 bad_request.
std::expected<std::string, BridgeError> storage_path_of(const nlohmann::json& value);

// The same for the value of key.
std::expected<std::string, BridgeError> body_path(const nlohmann::json& body, std::string_view key = "path");

}  // namespace fl::bridge::routes
