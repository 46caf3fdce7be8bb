#include "bridge/bridge_threads.hpp"

#include "bridge/accept_loop.hpp"
#include "platform/errors.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>

namespace fl::bridge {

BridgeThreads::BridgeThreads(asio::ip::tcp::acceptor listener, std::shared_ptr<const BridgeRoutes> routes,
                             platform::StopReceiver stop, BridgeLimits limits, unsigned threads) {
    const auto protocol = listener.local_endpoint().protocol();
    const int listening = listener.release();
    auto slots = std::make_shared<ConnectionSlots>(limits.max_connections);
    for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i) {
        // Every loop gets its own descriptor of the one listening socket, registered with its
        // own context: the kernel hands each connection to whichever loop accepts first.
        const int descriptor = i == 0 ? listening : ::fcntl(listening, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) {
            std::fprintf(stderr, "[finder] bridge runs on %u thread(s): %s\n", i,
                         platform::errno_text(errno).c_str());
            break;
        }
        auto loop = std::make_unique<Loop>();
        asio::ip::tcp::acceptor acceptor(loop->context, protocol, descriptor);
        asio::co_spawn(loop->context,
                       run_accept_loop(std::move(acceptor), routes, stop, limits, slots,
                                       ConnectionExecutor::LoopThread),
                       [ended = ended_](const std::exception_ptr&) { ended->fetch_add(1); });
        loops_.push_back(std::move(loop));
    }
    // Started only now: loops_ must not change size while loops_ended() may be read.
    for (auto& loop : loops_) loop->thread = std::thread([context = &loop->context] { context->run(); });
}

BridgeThreads::~BridgeThreads() {
    for (auto& loop : loops_) loop->context.stop();
    join();
}

void BridgeThreads::join() {
    // A context runs out of work, and its thread ends, once its loop and connections have ended.
    for (auto& loop : loops_) {
        if (loop->thread.joinable()) loop->thread.join();
    }
}

}  // namespace fl::bridge
