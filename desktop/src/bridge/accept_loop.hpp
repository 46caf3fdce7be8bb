#pragma once
// One accept loop of the bridge, for bridge_accept_loop and for BridgeThreads. Internal to the
// transport.
#include "bridge/bridge_server.hpp"
#include "bridge/connection_slots.hpp"

#include <memory>

namespace fl::bridge {

enum class ConnectionExecutor {
    OwnStrand,   // each connection on a strand of its own: the loop's context may run on many threads
    LoopThread,  // each connection on the loop's executor, which one thread runs
};

// Accepts connections until stop fires (or its sender is gone), taking a slot of slots for
// each, then closes acceptor. Connections still running when it ends finish their request.
asio::awaitable<void> run_accept_loop(asio::ip::tcp::acceptor acceptor, std::shared_ptr<const BridgeRoutes> routes,
                                      platform::StopReceiver stop, BridgeLimits limits,
                                      std::shared_ptr<ConnectionSlots> slots, ConnectionExecutor connections);

}  // namespace fl::bridge
