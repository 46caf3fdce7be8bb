#pragma once
// The bridge on a pool of threads of its own. Each thread runs its own io_context with its own
// accept loop on the bridge's port, and a connection is served wholly on the thread that
// accepted it. Nothing of a request moves between threads, so adding threads adds throughput
// instead of hand-offs. The connection limit is shared by all loops.
#include "bridge/bridge_server.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fl::bridge {

// Binds a listener on 127.0.0.1 with a port of the system's choosing, made so that each loop of
// a BridgeThreads gets a listening socket of its own on that port (SO_REUSEPORT): the system then
// spreads new connections over the loops instead of waking every loop for each one. Only
// processes of the same user can join the port, and they can read the connection file anyway.
// Fails with "Could not start the Finder connection: " and the system's text.
std::expected<asio::ip::tcp::acceptor, std::string> bind_bridge_listener(asio::io_context& io);

class BridgeThreads {
public:
    // listener must be open and listening; it is taken over (any context it was made on is no
    // longer involved). From bind_bridge_listener, every loop gets its own socket on the port;
    // from anywhere else, the loops share the one listening socket. threads below 1 counts as 1.
    // A loop whose socket cannot be made (out of descriptors) is left out, so at least one runs.
    BridgeThreads(asio::ip::tcp::acceptor listener, std::shared_ptr<const BridgeRoutes> routes,
                  platform::StopReceiver stop, BridgeLimits limits = {}, unsigned threads = 1);
    // Drops whatever still runs and joins the threads. To let running requests finish, stop
    // the signal and call join() first.
    ~BridgeThreads();
    BridgeThreads(const BridgeThreads&) = delete;
    BridgeThreads& operator=(const BridgeThreads&) = delete;

    // How many loops run (fewer than asked when a socket could not be made).
    std::size_t loop_count() const { return loops_.size(); }

    // True once every loop has ended and closed its listening socket (after the stop).
    bool loops_ended() const { return ended_->load() == loops_.size(); }

    // Waits until the loops have ended and every running connection has finished.
    void join();

private:
    struct Loop {
        asio::io_context context{1};
        std::thread thread;
    };
    std::vector<std::unique_ptr<Loop>> loops_;
    std::shared_ptr<std::atomic<std::size_t>> ended_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace fl::bridge
