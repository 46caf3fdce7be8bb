#include "bridge/bridge_threads.hpp"

#include "async/blocking_call.hpp"
#include "bridge/accept_loop.hpp"
#include "platform/detached_spawn.hpp"
#include "platform/errors.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/socket.h>

namespace fl::bridge {

namespace {

bool set_reuse_port(asio::ip::tcp::acceptor& acceptor) {
    const int on = 1;
    return ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
}

bool has_reuse_port(int descriptor) {
    int on = 0;
    socklen_t size = sizeof on;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &on, &size) == 0 && on != 0;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// Opens, binds and listens; set_reuse_port first when asked.
enum class PortSharing { Alone, Shared };
std::error_code listen_on(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint,
                          PortSharing sharing) {
    std::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) platform::set_close_on_exec(acceptor.native_handle());
    if (!error && sharing == PortSharing::Shared && !set_reuse_port(acceptor)) error = last_error();
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    return error;
}

// The listening socket of loop i > 0: its own on the port when the port is shared, else a copy
// of the one descriptor (every loop then wakes for every connection, but all still work).
int loop_socket(asio::io_context& context, int listening, const asio::ip::tcp::endpoint& endpoint, bool shared) {
    if (shared) {
        asio::ip::tcp::acceptor own(context);
        if (const std::error_code error = listen_on(own, endpoint, PortSharing::Shared); !error) return own.release();
    }
    return ::fcntl(listening, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

std::expected<asio::ip::tcp::acceptor, std::string> bind_bridge_listener(asio::io_context& io) {
    asio::ip::tcp::acceptor listener(io);
    if (const std::error_code error = listen_on(listener, {asio::ip::address_v4::loopback(), 0}, PortSharing::Shared))
        return std::unexpected("Could not start the Finder connection: " + error.message());
    return listener;
}

BridgeThreads::BridgeThreads(asio::ip::tcp::acceptor listener, std::shared_ptr<const BridgeRoutes> routes,
                             platform::StopReceiver stop, BridgeLimits limits, unsigned threads) {
    const auto endpoint = listener.local_endpoint();
    const int listening = listener.release();
    const bool shared = has_reuse_port(listening);
    auto slots = std::make_shared<ConnectionSlots>(limits.max_connections);
    for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i) {
        auto loop = std::make_unique<Loop>();
        const int descriptor = i == 0 ? listening : loop_socket(loop->context, listening, endpoint, shared);
        if (descriptor < 0) {
            std::fprintf(stderr, "[finder] bridge runs on %u thread(s): %s\n", i,
                         platform::errno_text(errno).c_str());
            break;
        }
        asio::ip::tcp::acceptor acceptor(loop->context, endpoint.protocol(), descriptor);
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
    // A request dropped while its blocking call runs (a listing, a download piece) still gets
    // that call's result posted to its loop: such loops are destroyed once the calls are done,
    // on a thread of their own so that stopping never waits for a transfer.
    std::vector<std::unique_ptr<Loop>> awaited;
    for (auto& loop : loops_)
        if (async::pending_blocking_calls(loop->context) > 0) awaited.push_back(std::move(loop));
    if (awaited.empty()) return;
    std::thread([loops = std::move(awaited)]() mutable {
        for (auto& loop : loops) async::wait_for_blocking_calls(loop->context);
        loops.clear();
    }).detach();
}

void BridgeThreads::join() {
    // A context runs out of work, and its thread ends, once its loop and connections have ended.
    for (auto& loop : loops_) {
        if (loop->thread.joinable()) loop->thread.join();
    }
}

}  // namespace fl::bridge
