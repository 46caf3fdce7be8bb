#pragma once
// GET /v1/download?path=…: the transport hands this route the connection itself, since the
// reply is streamed. It checks the caller as the router does, takes the transfer-board entry
// "finder-down:" + path for as long as it runs, and writes either the chunked file or an
// error reply; a failure after the head closes the connection without the end marker, so that
// Finder sees an incomplete file rather than a short one.
#include "bridge/asio.hpp"
#include "bridge/bridge_request.hpp"
#include "finder/bridge_state.hpp"

#include <memory>

namespace fl::bridge::routes {

asio::awaitable<void> download_route(std::shared_ptr<finder::FinderBridgeState> state, BridgeRequest request,
                                     asio::ip::tcp::socket& socket);

}  // namespace fl::bridge::routes
