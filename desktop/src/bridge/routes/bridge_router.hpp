#pragma once
// The Finder bridge's router: the caller check for every request, then the route picked by
// method and exact path. GET /v1/download and the body of POST /v1/upload are served by the
// transport's streaming routes, never here.
#include "bridge/bridge_request.hpp"
#include "bridge/bridge_server.hpp"
#include "finder/bridge_state.hpp"

#include "bridge/asio.hpp"

#include <memory>

namespace fl::bridge {

// In this order: the bearer token, then a signed-in session (both 401 "Open Ferry Lane Desktop
// and turn the Mac drive on.", also for paths that are no route, so a caller without them
// learns nothing of the table); then method and path before "?" compared byte for byte, else
// 404 "Unknown Finder request."; then the route. Its value is the 200 reply; its error goes
// back to the connection handler.
asio::awaitable<BridgeReply> route_bridge_request(BridgeRequest request,
                                                  std::shared_ptr<finder::FinderBridgeState> state);

BridgeError unknown_finder_request();

// The routes the transport runs with for this drive state: its token and the router.
BridgeRoutes finder_bridge_routes(std::shared_ptr<finder::FinderBridgeState> state);

}  // namespace fl::bridge
