#pragma once
// A bridge server on 127.0.0.1 with a port chosen by the system, run on its own threads for
// the life of a test, and two plain clients: raw sockets and curl.
#include "bridge/bridge_threads.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fl::bridge::testing {

// How the test binds its listener: as the bridge does (each loop its own socket on the port), or
// as a plain acceptor whose one socket the loops share.
enum class TestListener { Bridge, Plain };

class TestBridge {
public:
    explicit TestBridge(BridgeRoutes routes, BridgeLimits limits = {}, unsigned threads = 2,
                        TestListener listener = TestListener::Bridge);
    ~TestBridge();
    TestBridge(const TestBridge&) = delete;
    TestBridge& operator=(const TestBridge&) = delete;

    std::uint16_t port() const { return port_; }
    void stop() { stop_.request_stop(); }
    bool loop_ended() const { return server_->loops_ended(); }
    BridgeThreads& server() { return *server_; }

private:
    platform::StopSender stop_;
    std::uint16_t port_ = 0;
    std::unique_ptr<BridgeThreads> server_;
};

// A blocking client socket connected to 127.0.0.1:port, with receive and send time limits.
class RawClient {
public:
    explicit RawClient(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds{10});
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool send(std::string_view bytes);      // false when the peer stopped taking bytes
    void finish_sending();                  // shutdown(SHUT_WR)
    std::string read_to_end();              // until the server closes or the time limit
    bool readable_within(std::chrono::milliseconds wait);  // a byte (or the close) is there
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// One request over one connection: writes request, then reads the reply to the end.
std::string exchange(std::uint16_t port, std::string_view request);

struct CurlReply {
    int status = 0;
    std::string head;
    std::string body;
};
// Runs curl against http://127.0.0.1:port{target} with the extra arguments; -i is added.
// input is curl's standard input (for "--data-binary @-").
CurlReply curl(std::uint16_t port, std::string_view target, std::vector<std::string> arguments = {},
               std::string input = {});

}  // namespace fl::bridge::testing
