// Runs the Finder bridge transport with the transport tests' anchor router on 127.0.0.1, port
// 0, and prints the port. The token comes from FL_BRIDGE_TOKEN; the thread count from the
// first argument. Ends when standard input closes.
#include "bridge/anchor_router.hpp"
#include "bridge/bridge_threads.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* token = std::getenv("FL_BRIDGE_TOKEN");
    if (token == nullptr || *token == '\0') {
        std::fprintf(stderr, "FL_BRIDGE_TOKEN is not set\n");
        return 2;
    }
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : 1;

    asio::io_context io;
    auto acceptor = fl::bridge::bind_bridge_listener(io);
    if (!acceptor) {
        std::fprintf(stderr, "%s\n", acceptor.error().c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(acceptor->local_endpoint().port()));
    std::fflush(stdout);

    auto routes = std::make_shared<fl::bridge::BridgeRoutes>(fl::bridge::testing::anchor_routes(token));
    fl::bridge::BridgeLimits limits;
    limits.max_connections = 4096;
    fl::platform::StopSender stop;
    fl::bridge::BridgeThreads server(std::move(*acceptor), routes, stop.receiver(), limits, threads);
    while (std::getchar() != EOF) {
    }
    stop.request_stop();
    return 0;
}
