// How the accept loops share one listener and one connection limit, and how stopping them
// leaves running connections alone.
#include "bridge/bridge_reply.hpp"
#include "anchor_router.hpp"
#include "test_bridge.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace fl::bridge {
namespace {

using namespace std::chrono_literals;
using testing::exchange;
using testing::RawClient;
using testing::TestBridge;
using testing::TestListener;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kAnchorRequest = "GET /v1/anchor HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";

BridgeRoutes anchor_routes_for(std::uint64_t anchor) { return testing::anchor_routes(kToken, anchor); }

bool accepts_connections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(BridgeThreads, StopEndsEveryLoopAndLeavesOpenConnectionsServed) {
    for (const TestListener listener : {TestListener::Bridge, TestListener::Plain}) {
        TestBridge bridge(anchor_routes_for(9), {}, 4, listener);
        ASSERT_EQ(bridge.server().loop_count(), 4u);
        std::vector<std::unique_ptr<RawClient>> open;
        for (int i = 0; i < 16; ++i) open.push_back(std::make_unique<RawClient>(bridge.port()));
        // Every connection must have been accepted before the stop, or it would be refused with
        // the listener instead of served.
        ASSERT_EQ(exchange(bridge.port(), kAnchorRequest), bridge_json_reply(nlohmann::json{{"anchor", 9}}));
        std::this_thread::sleep_for(50ms);

        bridge.stop();
        EXPECT_TRUE(eventually([&] { return bridge.loop_ended(); }));
        // Only once every loop has closed its socket is the port closed.
        EXPECT_TRUE(eventually([&] { return !accepts_connections(bridge.port()); }));
        for (auto& client : open) {
            ASSERT_TRUE(client->send(kAnchorRequest));
            EXPECT_EQ(client->read_to_end(), bridge_json_reply(nlohmann::json{{"anchor", 9}}));
        }
    }
}

TEST(BridgeThreads, ConnectionLimitHoldsAcrossLoops) {
    auto running = std::make_shared<std::atomic<int>>(0);
    auto most = std::make_shared<std::atomic<int>>(0);
    BridgeRoutes routes;
    routes.token = kToken;
    routes.route = [running, most](BridgeRequest) -> asio::awaitable<BridgeReply> {
        const int now = running->fetch_add(1) + 1;
        int seen = most->load();
        while (now > seen && !most->compare_exchange_weak(seen, now)) {
        }
        asio::steady_timer timer(co_await asio::this_coro::executor, 30ms);
        co_await timer.async_wait(asio::use_awaitable);
        running->fetch_sub(1);
        co_return bridge_json_reply(nlohmann::json{{"ok", true}});
    };
    BridgeLimits limits;
    limits.max_connections = 3;
    for (const TestListener listener : {TestListener::Bridge, TestListener::Plain}) {
        most->store(0);
        TestBridge bridge(routes, limits, 4, listener);
        std::vector<std::string> replies(24);
        std::vector<std::thread> clients;
        for (auto& reply : replies) {
            clients.emplace_back([&reply, port = bridge.port()] {
                reply = testing::exchange(port, "GET /slow HTTP/1.1\r\n\r\n");
            });
        }
        for (auto& client : clients) client.join();
        for (const auto& reply : replies) EXPECT_EQ(reply, bridge_json_reply(nlohmann::json{{"ok", true}}));
        EXPECT_LE(most->load(), 3);
        EXPECT_GE(most->load(), 2);  // the requests did run side by side
    }
}

TEST(BridgeThreads, ALoneSlotServesConnectionsOnEveryLoop) {
    // Each loop has its own queue of connections; one loop idling on its empty queue must not
    // keep the only slot from a loop whose queue holds a connection.
    BridgeLimits limits;
    limits.max_connections = 1;
    for (const TestListener listener : {TestListener::Bridge, TestListener::Plain}) {
        TestBridge bridge(anchor_routes_for(6), limits, 4, listener);
        for (int i = 0; i < 24; ++i) {
            RawClient client(bridge.port(), 2s);
            ASSERT_TRUE(client.send(kAnchorRequest));
            ASSERT_EQ(client.read_to_end(), bridge_json_reply(nlohmann::json{{"anchor", 6}})) << "request " << i;
        }
    }
}

// bridge_accept_loop on its own, on one context that several threads run: each connection
// keeps to its own strand.
TEST(BridgeAcceptLoop, ServesAndStopsOnASharedContext) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    const std::uint16_t port = acceptor.local_endpoint().port();
    platform::StopSender stop;
    std::atomic<bool> ended{false};
    asio::co_spawn(asio::make_strand(io),
                   bridge_accept_loop(std::move(acceptor), std::make_shared<const BridgeRoutes>(anchor_routes_for(4)),
                                      stop.receiver()),
                   [&ended](const std::exception_ptr&) { ended = true; });
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back([&io] { io.run(); });

    RawClient open(port);
    EXPECT_EQ(testing::exchange(port, kAnchorRequest), bridge_json_reply(nlohmann::json{{"anchor", 4}}));
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
    EXPECT_TRUE(eventually([&] { return ended.load(); }));
    EXPECT_FALSE(accepts_connections(port));
    ASSERT_TRUE(open.send(kAnchorRequest));
    EXPECT_EQ(open.read_to_end(), bridge_json_reply(nlohmann::json{{"anchor", 4}}));
    for (auto& thread : threads) thread.join();  // the context runs out of work by itself
}

}  // namespace
}  // namespace fl::bridge
