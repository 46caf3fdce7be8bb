#pragma once
// The bearer token that keeps other local processes off the bridge, and the JSON body reader
// of the POST routes.
#include "bridge/bridge_error.hpp"
#include "bridge/bridge_request.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace fl::bridge {

// 32 bytes from the system's random device as 64 lower-case hex digits. Fails when the device
// cannot deliver: the bridge must not start with a guessable token.
std::expected<std::string, std::string> new_bridge_token();

// The 401 refusal of every request without the token.
BridgeError bridge_unauthenticated();

// Succeeds when the "authorization" header is "Bearer " (case-sensitive) followed by the
// token, white space around the token allowed. The bytes are compared in constant time.
std::expected<void, BridgeError> check_bridge_token(const BridgeHeaders& headers, std::string_view token);

// The body as one JSON value of any type; an empty body is null. Anything unparsable is 400
// "The request was not valid JSON.".
std::expected<nlohmann::json, BridgeError> parse_bridge_json(std::string_view body);

}  // namespace fl::bridge
