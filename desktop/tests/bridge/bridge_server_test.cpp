// The transport over real sockets: curl for what a client sees, raw sockets for the byte
// rules curl cannot break on purpose.
#include "bridge/bridge_reply.hpp"
#include "anchor_router.hpp"
#include "test_bridge.hpp"

#include <gtest/gtest.h>

namespace fl::bridge {
namespace {

using namespace std::chrono_literals;
using testing::curl;
using testing::exchange;
using testing::RawClient;
using testing::TestBridge;

const std::string kToken = "5f0e6b3c9a7d41e2b8c06f1d2e3a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c";
const std::string kBearer = "Authorization: Bearer " + kToken;

BridgeRoutes anchor_routes_for(std::uint64_t anchor = 1) { return testing::anchor_routes(kToken, anchor); }

const BridgeError kUnauthenticated = BridgeError::unauthenticated("Open Ferry Lane Desktop and turn the Mac drive on.");
const BridgeError kEndedEarly = BridgeError::bad_request("The request ended before the whole body arrived.");

// input is fed to curl's standard input for the cases that pass "@-"; the others leave it empty.
struct CurlCase {
    std::string_view target;
    std::vector<std::string> arguments;
    BridgeError error;
    std::string input = {};
};

// Expects the whole error answer: the status line up to its first line break, the exact JSON body,
// and the header that announces the close.
void expect_curl_error(std::uint16_t port, const CurlCase& c) {
    auto reply = curl(port, c.target, c.arguments, c.input);
    EXPECT_EQ(reply.head.substr(0, reply.head.find("\r\n")), "HTTP/1.1 " + std::to_string(c.error.status) + " Error")
        << c.target << " " << c.error.message;
    EXPECT_EQ(reply.body, finder_error_body(c.error).dump()) << c.target;
    EXPECT_NE(reply.head.find("Connection: close\r\n"), std::string::npos);
}

TEST(BridgeTransportCurl, AnswersTheAnchor) {
    TestBridge bridge(anchor_routes_for(42));
    auto anchor = curl(bridge.port(), "/v1/anchor", {"-H", kBearer});
    EXPECT_EQ(anchor.status, 200);
    EXPECT_EQ(anchor.body, R"({"anchor":42})");
    EXPECT_NE(anchor.head.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(anchor.head.find("Connection: close\r\n"), std::string::npos);
}

TEST(BridgeTransportCurl, CallerCheckAndUnknownRoutes) {
    TestBridge bridge(anchor_routes_for());
    // The first three get 401 whatever their path, so the token is checked before the route. The
    // scheme must be spelled "Bearer", and a token short of one character fails. With a good
    // token, another method, a trailing slash or a lower-case "get" misses the known routes and
    // gets 404.
    const CurlCase cases[] = {
        {"/v1/anchor", {}, kUnauthenticated},
        {"/v1/list", {"-H", "Authorization: bearer " + kToken}, kUnauthenticated},
        {"/nothing", {"-H", "Authorization: Bearer " + kToken.substr(1)}, kUnauthenticated},
        {"/v1/list?path=/Storage", {"-H", kBearer}, testing::unknown_request()},
        {"/v1/anchor", {"-H", kBearer, "-X", "PUT"}, testing::unknown_request()},
        {"/v1/anchor/", {"-H", kBearer}, testing::unknown_request()},
        {"/v1/download?path=/Storage/a", {"-H", kBearer, "-X", "get"}, testing::unknown_request()},
    };
    for (const auto& c : cases) expect_curl_error(bridge.port(), c);
}

TEST(BridgeTransportCurl, TransportErrorTexts) {
    TestBridge bridge(anchor_routes_for());
    // One byte over the limit of 1,048,576, and below it a body of just that size. Both go through
    // standard input, which keeps a megabyte off the command line.
    const std::string big_body(1'048'577, 'x');
    const std::string fits_body(1'048'576, 'x');
    // The 70,000-byte header passes the limit for the head. Twelve bytes against a Content-Length
    // of 10 get the same answer as a body cut short. The upload is refused one byte over 10 TB
    // from its announced length alone, as no body is sent.
    const CurlCase cases[] = {
        {"/v1/move", {"-H", kBearer, "--data-binary", "@-"}, BridgeError::bad_request("Request is too large", 413),
         big_body},
        {"/v1/list", {"-H", "X-Big: " + std::string(70'000, 'h')}, BridgeError::bad_request("Request headers are too large")},
        {"/v1/move", {"-H", kBearer, "-H", "Content-Length: 10", "--data-binary", "123456789012"}, kEndedEarly},
        {"/v1/upload?path=/Storage/big", {"-H", kBearer, "-X", "POST", "-H", "Content-Length: 10000000000001"},
         BridgeError::quota("Files larger than 10 TB are not uploaded from Finder.")},
        {"/v1/upload?path=/Storage/a", {"--data-binary", "abc"}, kUnauthenticated},
        // A body of exactly the limit is read and reaches the router.
        {"/v1/move", {"-H", kBearer, "--data-binary", "@-"}, testing::unknown_request(), fits_body},
    };
    for (const auto& c : cases) expect_curl_error(bridge.port(), c);
}

TEST(BridgeTransportRaw, HeadSentOneByteAtATime) {
    TestBridge bridge(anchor_routes_for(7));
    RawClient client(bridge.port());
    const std::string request = "GET /v1/anchor HTTP/1.1\r\nHost: x\r\n" + kBearer + "\r\n\r\n";
    // The pauses let the head arrive in many small reads, so even the blank line that ends it may
    // be split between two of them.
    for (char byte : request) {
        ASSERT_TRUE(client.send(std::string_view{&byte, 1}));
        std::this_thread::sleep_for(100us);
    }
    EXPECT_EQ(client.read_to_end(), bridge_json_reply(nlohmann::json{{"anchor", 7}}));
}

TEST(BridgeTransportRaw, ByteRules) {
    TestBridge bridge(anchor_routes_for());
    struct Case {
        std::string request;
        bool finish_sending;  // close our side after the request
        BridgeError error;
    };
    // A head without its blank line counts as empty once the client stops sending, but 65,537
    // bytes are refused while it is still open. A missing Content-Length means zero, so "{}" is a
    // body of the wrong length. The cut-short "abc" carries no token and still gets the body
    // error, so the length is checked before the token here. "+2" and a lower-case header name are
    // accepted, and a request line of one word still reaches the router.
    const Case cases[] = {
        {"GET /v1/list HTTP/1.1\r\n", true, BridgeError::bad_request("Empty request")},
        {"", true, BridgeError::bad_request("Empty request")},
        {std::string(65'537, 'a'), false, BridgeError::bad_request("Request headers are too large")},
        {"POST /v1/move HTTP/1.1\r\n" + kBearer + "\r\n\r\n{}", false, kEndedEarly},
        {"POST /v1/move HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", true, kEndedEarly},
        {"POST /v1/move HTTP/1.1\r\ncontent-length: +2\r\n" + kBearer + "\r\n\r\n{}", false, testing::unknown_request()},
        {"GET\r\n" + kBearer + "\r\n\r\n", false, testing::unknown_request()},
        {"POST /v1/upload?path=/Storage/a HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", false, kUnauthenticated},
    };
    for (const auto& c : cases) {
        RawClient client(bridge.port());
        client.send(c.request);
        // Closes only the sending side: the bridge sees the end of the input while the reply can
        // still be read.
        if (c.finish_sending) client.finish_sending();
        EXPECT_EQ(client.read_to_end(), bridge_error_reply(c.error)) << c.request.substr(0, 60);
    }
}

TEST(BridgeTransportRaw, StalledHeadTimesOut) {
    BridgeLimits limits;
    limits.idle_timeout = 200ms;
    TestBridge bridge(anchor_routes_for(), limits);
    RawClient client(bridge.port());
    client.send("GET /v1/anchor HTTP/1.1\r\n");
    // The head never ends and the client stays connected, so only the idle timeout can bring this
    // reply.
    EXPECT_EQ(client.read_to_end(),
              bridge_error_reply(BridgeError::bad_request("Could not read the request: Connection timed out")));
}

TEST(BridgeTransportRaw, EarlyReplySurvivesUnreadBody) {
    // The refusal goes out before the 4 MB body is read; the bridge drains the body instead of
    // resetting the connection, so the client still reads the reply after sending everything.
    TestBridge bridge(anchor_routes_for());
    RawClient client(bridge.port());
    const std::string body(4'000'000, 'b');
    ASSERT_TRUE(client.send("POST /v1/move HTTP/1.1\r\nContent-Length: 4000000\r\n\r\n"));
    ASSERT_TRUE(client.send(body));
    // The request has no token, yet the answer is 413 and not 401: the announced size is checked
    // first.
    EXPECT_EQ(client.read_to_end(), bridge_error_reply(BridgeError::bad_request("Request is too large", 413)));
}

TEST(BridgeTransportRaw, PeerThatLeavesEarlyDoesNotHurtTheServer) {
    TestBridge bridge(anchor_routes_for(3));
    // Each client promises 100 bytes, sends two and is gone. The full exchange afterwards shows
    // that the bridge still serves.
    for (int i = 0; i < 20; ++i) {
        RawClient client(bridge.port());
        client.send("POST /v1/move HTTP/1.1\r\nContent-Length: 100\r\n\r\nab");
    }  // closed with the request half sent
    EXPECT_EQ(exchange(bridge.port(), "GET /v1/anchor HTTP/1.1\r\n" + kBearer + "\r\n\r\n"),
              bridge_json_reply(nlohmann::json{{"anchor", 3}}));
}

TEST(BridgeTransportRaw, ConnectionsOverTheCapWaitForAFreeSlot) {
    BridgeLimits limits;
    limits.max_connections = 2;
    TestBridge bridge(anchor_routes_for(5), limits, 4);  // the limit is one for all loops
    // Held by pointer so that the test can close this client midway and free its slot.
    auto idle_one = std::make_unique<RawClient>(bridge.port());
    RawClient idle_two(bridge.port());
    // Gives the bridge time to accept both idle clients; otherwise the third could take one of the
    // two slots and be answered at once.
    std::this_thread::sleep_for(50ms);
    RawClient waiting(bridge.port());
    // Sending succeeds before the bridge accepts the connection, because the system completes it
    // in the listener's queue.
    ASSERT_TRUE(waiting.send("GET /v1/anchor HTTP/1.1\r\n" + kBearer + "\r\n\r\n"));
    EXPECT_FALSE(waiting.readable_within(300ms));
    idle_one.reset();
    EXPECT_EQ(waiting.read_to_end(), bridge_json_reply(nlohmann::json{{"anchor", 5}}));
}

TEST(BridgeTransportRaw, DownloadRouteIsServedByItsHandler) {
    BridgeRoutes routes = anchor_routes_for();
    // This handler writes to the socket itself and returns no reply. The string must live until
    // the write ends, since asio::buffer does not copy it; as a local of the coroutine it does.
    routes.download = [](BridgeRequest request, asio::ip::tcp::socket& socket) -> asio::awaitable<void> {
        const std::string reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + request.query;
        co_await asio::async_write(socket, asio::buffer(reply), asio::use_awaitable);
    };
    TestBridge bridge(std::move(routes));
    // No Authorization header is sent and the handler still runs, so checking the token of a
    // download is left to the handler. The query arrives without its question mark.
    EXPECT_EQ(exchange(bridge.port(), "GET /v1/download?path=/Storage/a HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\npath=/Storage/a");
    // The method is matched by case, so "get" goes to the router, which knows no such route.
    EXPECT_EQ(exchange(bridge.port(), "get /v1/download HTTP/1.1\r\n" + kBearer + "\r\n\r\n"),
              bridge_error_reply(testing::unknown_request()));
}

TEST(BridgeAcceptLoop, StopClosesTheListenerWhileRunningRequestsFinish) {
    BridgeRoutes routes;
    routes.token = kToken;
    // Takes 300 ms and checks no token, so the plain request below is still running when the stop
    // comes.
    routes.route = [](BridgeRequest) -> asio::awaitable<BridgeReply> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
        co_await timer.async_wait(asio::use_awaitable);
        co_return bridge_json_reply(nlohmann::json{{"ok", true}});
    };
    TestBridge bridge(std::move(routes));
    RawClient running(bridge.port());
    ASSERT_TRUE(running.send("GET /slow HTTP/1.1\r\n\r\n"));
    // Without this pause the stop could come before the connection is accepted, and there would be
    // no running request to finish.
    std::this_thread::sleep_for(50ms);
    bridge.stop();
    // Waits up to about a second, 100 rounds of 10 ms, for the loop to end.
    for (int i = 0; i < 100 && !bridge.loop_ended(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(bridge.loop_ended());
    // The request begun before the stop still gets its whole reply.
    EXPECT_EQ(running.read_to_end(), bridge_json_reply(nlohmann::json{{"ok", true}}));
}

}  // namespace
}  // namespace fl::bridge
