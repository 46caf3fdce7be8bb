#pragma once
// The router the bridge runs with until the drive's route table is in place: the caller check,
// GET /v1/anchor, and 404 "Unknown Finder request." for everything else.
#include "bridge/bridge_server.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace fl::bridge {

// The change-log counter, read under the change log's lock by whoever owns it.
using AnchorSource = std::function<std::uint64_t()>;

BridgeError unknown_finder_request();

// Answers one request: 401 without the bearer token, {"anchor":n} for GET /v1/anchor, 404
// otherwise.
BridgeReply fallback_route(const BridgeRequest& request, std::string_view token, const AnchorSource& anchor);

// The same as a BridgeRoutes::route.
std::function<asio::awaitable<BridgeReply>(BridgeRequest)> fallback_router(std::string token, AnchorSource anchor);

}  // namespace fl::bridge
