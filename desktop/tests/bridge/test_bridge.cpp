/*
 * Runs a bridge on its own threads inside the test process and talks to it over loopback, either
 * through a raw socket or through the curl program. The raw client serves tests that need control
 * over the bytes and the moment the sending side closes; curl gives a parsed status, head and
 * body. A test starts the bridge first and hands its port to the clients.
 */
#include "test_bridge.hpp"

#include "platform/process_runner.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace fl::bridge::testing {

TestBridge::TestBridge(BridgeRoutes routes, BridgeLimits limits, unsigned threads, TestListener listener) {
    asio::io_context binding;
    asio::ip::tcp::acceptor acceptor(binding);
    if (listener == TestListener::Bridge) {
        auto bound = bind_bridge_listener(binding);
        if (!bound) throw std::runtime_error(bound.error());
        acceptor = std::move(*bound);
    } else {
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        acceptor = asio::ip::tcp::acceptor(binding, {asio::ip::address_v4::loopback(), 0});
    }
    // The port is read here because the acceptor is moved away in the next step.
    port_ = acceptor.local_endpoint().port();
    server_ = std::make_unique<BridgeThreads>(std::move(acceptor), std::make_shared<const BridgeRoutes>(std::move(routes)),
                                              stop_.receiver(), limits, threads);
}

TestBridge::~TestBridge() {
    // The stop is requested before the threads are destroyed, so that they are told to end first.
    stop_.request_stop();
    server_.reset();
}

RawClient::RawClient(std::uint16_t port, std::chrono::milliseconds limit) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Splits the limit into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. It
    // applies to each single receive or send, not to the whole exchange.
    timeval time{};
    time.tv_sec = static_cast<time_t>(limit.count() / 1000);
    time.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    EXPECT_EQ(connected, 0) << "connect to port " << port;
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the peer into a false result; otherwise SIGPIPE would end the test process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Closes only the sending side, so the reply can still be read.
void RawClient::finish_sending() { ::shutdown(fd_, SHUT_WR); }

std::string RawClient::read_to_end() {
    std::string reply;
    char chunk[16384];
    while (true) {
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        // The peer's close, an error and the time limit all end the reading alike, and what
        // arrived until then is returned.
        if (got <= 0) break;
        reply.append(chunk, static_cast<std::size_t>(got));
    }
    return reply;
}

bool RawClient::readable_within(std::chrono::milliseconds wait) {
    pollfd one{fd_, POLLIN, 0};
    // A connection closed by the peer also counts as readable.
    return ::poll(&one, 1, static_cast<int>(wait.count())) == 1;
}

std::string exchange(std::uint16_t port, std::string_view request) {
    RawClient client(port);
    client.send(request);
    // Reading lasts until the bridge closes the connection or the receive limit passes.
    return client.read_to_end();
}

CurlReply curl(std::uint16_t port, std::string_view target, std::vector<std::string> arguments, std::string input) {
    platform::ProcessRequest request;
    // "-i" puts the reply's head into the output, where it is split off below. Curl's own limit of
    // 20 s lies under the 30 s of the process, so a stuck request ends with curl's error text.
    request.argv = {"curl", "-sS", "-i", "--max-time", "20"};
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.argv.push_back("http://127.0.0.1:" + std::to_string(port) + std::string{target});
    request.time_limit = std::chrono::seconds{30};
    request.input = std::move(input);
    auto result = platform::system_process_runner().run(request);
    CurlReply reply;
    if (!result) {
        ADD_FAILURE() << "curl did not start: " << result.error();
        return reply;
    }
    const std::string& out = result->output;
    const std::size_t head_end = out.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        ADD_FAILURE() << "curl output has no head: " << out << result->errors;
        return reply;
    }
    reply.head = out.substr(0, head_end + 4);
    reply.body = out.substr(head_end + 4);
    // In "HTTP/1.1 200 OK" the status takes the three characters from position 9. A shorter head
    // leaves the status at its default.
    if (reply.head.size() > 12) reply.status = std::stoi(reply.head.substr(9, 3));
    return reply;
}

}  // namespace fl::bridge::testing
