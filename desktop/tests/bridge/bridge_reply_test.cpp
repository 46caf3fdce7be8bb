/*
 * Checks the complete bytes of the bridge's JSON and error replies, then the two tests that sort
 * failures into "not found" and "already exists". Those two go by status or code first and also by
 * phrases in the message, so the tables pair each signal with near misses.
 */
#include "bridge/bridge_reply.hpp"

#include <gtest/gtest.h>

namespace fl::bridge {
namespace {

TEST(BridgeReply, JsonReplyBytes) {
    // The length is that of {"anchor":7}, 12 bytes.
    EXPECT_EQ(bridge_json_reply(nlohmann::json{{"anchor", 7}}),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
              "{\"anchor\":7}");
    // Keys of a map come out in byte order, compact; the length counts bytes, not characters.
    const std::string reply = bridge_json_reply(nlohmann::json{{"z", "caf\xC3\xA9"}, {"a", {1, 2}}});
    // The accented letter takes two bytes, so 22 characters give a length of 23.
    EXPECT_TRUE(reply.ends_with("Content-Length: 23\r\nConnection: close\r\n\r\n{\"a\":[1,2],\"z\":\"caf\xC3\xA9\"}"));
}

TEST(BridgeReply, ErrorReplyBytes) {
    EXPECT_EQ(bridge_error_reply(BridgeError::not_found("Unknown Finder request.")),
              "HTTP/1.1 404 Error\r\nContent-Type: application/json\r\nContent-Length: 54\r\nConnection: close\r\n\r\n"
              "{\"code\":\"not_found\",\"error\":\"Unknown Finder request.\"}");
    EXPECT_TRUE(bridge_error_reply(BridgeError::bad_request("Request is too large", 413))
                    .starts_with("HTTP/1.1 413 Error\r\n"));
    EXPECT_TRUE(bridge_error_reply(BridgeError::storage("Can\xE2\x80\x99t", 502))
                    .ends_with("{\"code\":\"storage\",\"error\":\"Can\xE2\x80\x99t\"}"));
}

TEST(IsNotFound, Table) {
    // One signal is enough: status 404, the NotFound code even with status 500, or a known phrase
    // in upper or lower case. The word "not" alone, as in "not reachable", does not count.
    const std::pair<BridgeError, bool> cases[] = {
        {BridgeError::storage("gone", 404), true},
        {BridgeError{"x", BridgeErrorCode::NotFound, 500}, true},
        {BridgeError::storage("File Not Found"), true},
        {BridgeError::storage("stat: No such file or directory"), true},
        {BridgeError::storage("The folder DOES NOT EXIST."), true},
        {BridgeError::storage("Permission denied", 403), false},
        {BridgeError::unreachable("not reachable"), false},
    };
    for (const auto& [error, expected] : cases) EXPECT_EQ(is_not_found(error), expected) << error.message;
}

TEST(IsAlreadyExists, Table) {
    EXPECT_TRUE(is_already_exists(409, ""));
    EXPECT_TRUE(is_already_exists(500, "File already exists"));
    EXPECT_TRUE(is_already_exists(400, "DIRECTORY ALREADY EXISTS"));
    // The phrase is matched without its last letter, so "already existed" counts as well as
    // "already exists", while "exists" by itself does not.
    EXPECT_TRUE(is_already_exists(400, "it already existed"));
    EXPECT_FALSE(is_already_exists(400, "exists"));
    EXPECT_FALSE(is_already_exists(200, ""));
}

}  // namespace
}  // namespace fl::bridge
