#pragma once
// The bridge on a pool of threads of its own. Each thread runs its own io_context with its own
// accept loop, and all loops take connections from the one listener; a connection is served
// wholly on the thread that accepted it. Nothing of a request moves between threads, so adding
// threads adds throughput instead of hand-offs. The connection limit is shared by all loops.
#include "bridge/bridge_server.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace fl::bridge {

class BridgeThreads {
public:
    // listener must be open and listening; it is taken over (any context it was made on is no
    // longer involved). threads below 1 counts as 1. A loop whose copy of the listener cannot be
    // made (out of descriptors) is left out, so at least one loop always runs.
    BridgeThreads(asio::ip::tcp::acceptor listener, std::shared_ptr<const BridgeRoutes> routes,
                  platform::StopReceiver stop, BridgeLimits limits = {}, unsigned threads = 1);
    // Drops whatever still runs and joins the threads. To let running requests finish, stop
    // the signal and call join() first.
    ~BridgeThreads();
    BridgeThreads(const BridgeThreads&) = delete;
    BridgeThreads& operator=(const BridgeThreads&) = delete;

    // How many loops run (fewer than asked when the listener could not be copied).
    std::size_t loop_count() const { return loops_.size(); }

    // True once every loop has ended and closed its copy of the listener (after the stop).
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
