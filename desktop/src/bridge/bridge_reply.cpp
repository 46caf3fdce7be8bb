/*
 * Formats complete HTTP replies and classifies storage failures. Both JSON writers and the error
 * writer end in reply, which adds the headers; values still held as JSON pass through compact
 * first, while ready JSON text goes out unchanged.
 */
#include "bridge/bridge_reply.hpp"

#include "bridge/bridge_text.hpp"

#include <fmt/format.h>

namespace fl::bridge {

namespace {

// Content-Length is body.size(), which counts bytes, not characters: a body of "é" in UTF-8 gives
// 2.
std::string reply(std::uint16_t status, std::string_view reason, std::string_view body) {
    return fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        status, reason, body.size(), body);
}

// Peer text may hold bytes that are not UTF-8; they go out as U+FFFD rather than failing the reply.
std::string compact(const nlohmann::json& value) {
    // The -1 keeps the JSON on one line, and false leaves non-ASCII characters unescaped.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string bridge_json_reply(const nlohmann::json& value) { return reply(200, "OK", compact(value)); }
std::string bridge_json_text_reply(std::string_view json_text) { return reply(200, "OK", json_text); }

std::string bridge_error_reply(const BridgeError& error) {
    return reply(error.status, "Error", compact(finder_error_body(error)));
}

// One match is enough, so status 500 with "No such key" counts as not found.
bool is_not_found(const BridgeError& error) {
    return error.status == 404 || error.code == BridgeErrorCode::NotFound ||
           contains_ascii_nocase(error.message, "not found") || contains_ascii_nocase(error.message, "no such") ||
           contains_ascii_nocase(error.message, "does not exist");
}

bool is_already_exists(std::uint16_t status, std::string_view reply_text) {
    return status == 409 || contains_ascii_nocase(reply_text, "already exist");
}

}  // namespace fl::bridge
