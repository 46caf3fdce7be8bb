#pragma once
// A router of the transport's own, for its tests and its benchmark: the bearer check, GET
// /v1/anchor with a fixed anchor, and 404 for everything else. The drive's real route table
// lives above the transport and needs a drive state; the transport is measured without one.
#include "bridge/bridge_error.hpp"
#include "bridge/bridge_reply.hpp"
#include "bridge/bridge_server.hpp"
#include "bridge/bridge_token.hpp"

#include <cstdint>
#include <string>

namespace fl::bridge::testing {

inline BridgeError unknown_request() { return BridgeError::not_found("Unknown Finder request."); }

inline BridgeReply anchor_route(const BridgeRequest& request, std::string_view token, std::uint64_t anchor) {
    if (auto allowed = check_bridge_token(request.headers, token); !allowed) return std::unexpected(allowed.error());
    if (request.method == "GET" && request.path == "/v1/anchor")
        return bridge_json_reply(nlohmann::json{{"anchor", anchor}});
    return std::unexpected(unknown_request());
}

inline BridgeRoutes anchor_routes(std::string token, std::uint64_t anchor = 1) {
    BridgeRoutes routes;
    routes.token = token;
    routes.route = [token = std::move(token), anchor](BridgeRequest request) -> asio::awaitable<BridgeReply> {
        co_return anchor_route(request, token, anchor);
    };
    return routes;
}

}  // namespace fl::bridge::testing
