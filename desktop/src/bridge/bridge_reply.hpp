#pragma once
// The bridge's two reply writers and the two tests the router applies to storage answers.
// Every reply is complete bytes: status line, the three headers and the body, with
// "Connection: close" because each connection carries one request.
#include "bridge/bridge_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace fl::bridge {

// "HTTP/1.1 200 OK" with the compact JSON of value as an application/json body.
std::string bridge_json_reply(const nlohmann::json& value);
// The same for a body that is compact JSON text already.
std::string bridge_json_text_reply(std::string_view json_text);

// "HTTP/1.1 {status} Error" (the reason is "Error" whatever the status) with the error's
// {"code","error"} body.
std::string bridge_error_reply(const BridgeError& error);

// True for status 404, code not_found, or a message that says "not found", "no such" or
// "does not exist" in any ASCII case: a storage answer that the item is gone.
bool is_not_found(const BridgeError& error);

// True for status 409 or a reply text that says "already exist" in any ASCII case.
bool is_already_exists(std::uint16_t status, std::string_view reply_text);

}  // namespace fl::bridge
