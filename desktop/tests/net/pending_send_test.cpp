// A send stepped by its caller's own loop: what it waits on there, and what it leaves to finish().
#include "service_client_test.hpp"


#include <poll.h>

namespace fl::net {
namespace {

using testing::kApiHost;

class PendingSendTest : public ServiceClientTest {
protected:
    // Opens the client's connection to the API host with one whole request.
    static void connect(const HttpClient& client, HttpRequest first) {
        auto reply = client.send(std::move(first));
        ASSERT_TRUE(reply) << reply.error().message;
        ASSERT_TRUE(reply->read_all());
    }

    // Waits for the send's socket as an event loop would, for as long as it names one (at most
    // 50 steps); the number of steps taken.
    static int step(PendingSend& send) {
        int steps = 0;
        while (!send.ready() && steps < 50) {
            const int socket = send.read_socket();
            if (socket < 0) break;
            pollfd watched{socket, POLLIN, 0};
            const int events = ::poll(&watched, 1, static_cast<int>(send.step_limit().count()));
            send.advance(events > 0);
            ++steps;
        }
        return steps;
    }
};

TEST_F(PendingSendTest, AKeptConnectionIsSteppedToItsReplyAndAnythingElseIsLeftToFinish) {
    service.add_rule({{"credential", credential}, {"path", "/slow"}, {"status", 202}, {"body", "late"},
                      {"faults", {{"delayHeadMs", 350}}}});
    service.add_rule({{"credential", credential}, {"status", 200}, {"body", "stepped"}});
    const auto client = *HttpClient::create({});

    {
        // No connection yet: nothing to wait on but its setup, which finish() does. The reply
        // gives its connection back when it goes.
        auto cold = client.begin(request("GET", "/first"));
        EXPECT_FALSE(cold.ready());
        EXPECT_EQ(cold.read_socket(), -1);
        auto first = cold.finish();
        ASSERT_TRUE(first) << first.error().message;
        ASSERT_EQ(first->read_all(), "stepped");
    }

    struct Case {
        const char* name;
        std::string path;
        std::size_t body_bytes;
        bool stepped;  // waited for on the caller's loop to the end
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {"a small request", "/again", 0, true, 200, "stepped"},
        {"a head slower than a step", "/slow", 0, true, 202, "late"},
        {"a body too large to write at once", "/large", (64U << 10U) + 1, false, 200, "stepped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request(c.body_bytes > 0 ? "POST" : "GET", c.path);
        if (c.body_bytes > 0) r.body = std::string(c.body_bytes, 'x');
        auto send = client.begin(std::move(r));
        if (c.stepped) {
            EXPECT_GE(send.read_socket(), 0);
            EXPECT_GE(step(send), 1);
            EXPECT_TRUE(send.ready());
        } else {
            EXPECT_EQ(send.read_socket(), -1);
        }
        auto reply = send.finish();
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(reply->status(), c.status);
        EXPECT_EQ(reply->read_all(), c.body);
    }
    const auto journal = service.journal(credential);
    ASSERT_EQ(journal.size(), 4U);
    for (const auto& entry : journal) EXPECT_EQ(entry["remotePort"], journal[0]["remotePort"]);
}

// The redirect's head is the end of stepping, whenever its body comes; finish() follows it, on
// the same connection when the redirect's reply is whole.
TEST_F(PendingSendTest, ARedirectToFollowIsLeftToFinishWhichKeepsTheConnection) {
    const auto landing = service.url(kApiHost, "/landing");
    service.add_rule({{"credential", credential}, {"path", "/moved"}, {"redirect", landing}});
    service.add_rule({{"credential", credential}, {"path", "/moved-late"}, {"status", 302}, {"headers", {{"location", landing}}},
                      {"body", "moved"}, {"faults", {{"delayBodyMs", 1500}}}});
    service.add_rule({{"credential", credential}, {"path", "/landing"}, {"status", 200}, {"body", "landed"}});
    HttpClientOptions options;
    options.redirects = {3, [](const ParsedUrl& url) { return url.host == kApiHost; }};
    const auto client = *HttpClient::create(std::move(options));
    connect(client, request("GET", "/landing"));

    for (const char* path : {"/moved", "/moved-late"}) {
        SCOPED_TRACE(path);
        auto send = client.begin(request("GET", path));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_LE(step(send), 8);
        // Not held until the late body comes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
        EXPECT_FALSE(send.ready());
        EXPECT_EQ(send.read_socket(), -1);
        auto reply = send.finish();
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(reply->status(), 200);
        EXPECT_EQ(reply->read_all(), "landed");
    }
    // The late redirect's connection is closed with its body unread: only its hop moves.
    const auto journal = service.journal(credential);
    ASSERT_EQ(journal.size(), 5U);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(journal[i]["remotePort"], journal[0]["remotePort"]) << journal[i].dump();
}

TEST_F(PendingSendTest, ACancelledSendIsReadyAndFailsAsCancelled) {
    service.add_rule({{"credential", credential}, {"path", "/held"}, {"faults", {{"delayHeadMs", 5000}}}});
    const auto client = *HttpClient::create({});
    connect(client, request("GET", "/open"));

    CancelToken cancel;
    auto send = client.begin(request("GET", "/held"), cancel);
    ASSERT_GE(send.read_socket(), 0);
    send.advance(false);
    EXPECT_FALSE(send.ready());
    cancel.cancel();
    EXPECT_TRUE(send.ready());
    const auto started = std::chrono::steady_clock::now();
    auto reply = send.finish();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().failure, HttpFailure::Cancelled);
}

}  // namespace
}  // namespace fl::net
