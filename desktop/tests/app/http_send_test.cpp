// http_send against the local test service.
#include "app/http_send.hpp"
#include "support/test_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fl::app {
namespace {

using fl::testing::TestService;

// Passed as the allowed domain. Subdomains such as app are accepted too, which lets the same value
// serve the refusals and the real exchanges.
constexpr std::string_view kDomain = "ferrylane.localhost";

// The invocation is built by hand, so these tests call the exchange directly, without a dispatcher
// or a window.
shell::Invocation send_call(nlohmann::json args) {
    shell::Invocation call;
    call.command = "http_send";
    call.args = std::move(args);
    return call;
}

// The default limits suit a service that answers; only the silent peer below needs shorter ones.
std::expected<nlohmann::ordered_json, std::string> send(nlohmann::json args, HttpSendLimits limits = {}) {
    return http_send_exchange(send_call(std::move(args)), kDomain, limits);
}

TEST(HttpSend, RefusesBeforeAnyTraffic) {
    struct Case {
        std::string url;
        std::string method;
        std::string error;
    };
    // The rows also fix the order of the checks: the first has a bad scheme and a bad method, and
    // the scheme is reported. The two foreign hosts contain the domain without belonging to it:
    // one lacks the dot before it, the other goes on after it. An empty method is refused and does
    // not fall back to a default.
    const Case cases[] = {
        {"http://app.ferrylane.localhost/x", "POST", "Only HTTPS is allowed"},
        {"https://evilferrylane.localhost/x", "DELETE", "URL host is not allowed"},
        {"https://ferrylane.localhost.example/x", "DELETE", "URL host is not allowed"},
        {"https://app.ferrylane.localhost/x", "POST", "HTTP method is not allowed"},
        {"https://app.ferrylane.localhost/x", "GET", "HTTP method is not allowed"},
        {"https://app.ferrylane.localhost/x", "", "HTTP method is not allowed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(send({{"url", c.url}, {"method", c.method}, {"headers", nlohmann::json::object()}}),
                  std::unexpected(c.error))
            << c.url << " " << c.method;
    // The parser's detail follows the prefix, so only the prefix is compared.
    auto invalid = send({{"url", "no url"}, {"method", "DELETE"}, {"headers", nlohmann::json::object()}});
    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().starts_with("Invalid URL: ")) << invalid.error();
    // An empty headers object is accepted above, but leaving the key out is an error.
    EXPECT_EQ(send({{"url", "https://app.ferrylane.localhost/"}, {"method", "DELETE"}}),
              std::unexpected(std::string{"command http_send missing required key headers"}));
}

TEST(HttpSend, ForwardsOnlyTheFiveHeadersAndAnswersEveryStatus) {
    const auto& service = TestService::get();
    const auto credential = fl::testing::unique_name("http-send");
    service.add_rule({{"credential", credential}, {"status", 404}, {"body", "no such share"}});
    // The blanks around the address and the method must be trimmed, and the lower-case method
    // raised to DELETE, before the checks and the request.
    auto answer = send({{"url", " " + service.url("app.ferrylane.localhost", "/api/shares/7") + " "},
                        {"method", " delete "},
                        {"headers", {{"authorization", "Bearer " + credential}, {"X-Other", "1"}, {"Accept", "text/plain"}}},
                        {"body", "{}"}});
    ASSERT_TRUE(answer) << answer.error();
    // A 404 is a completed exchange and so a value, not an error. Comparing the dumped text fixes
    // the order of the keys as well.
    EXPECT_EQ(answer->dump(), R"({"status":404,"body":"no such share"})");

    const auto journal = service.journal(credential);
    ASSERT_EQ(journal.size(), 1U);
    EXPECT_EQ(journal[0]["method"], "DELETE");
    // The body "{}" is two bytes, so it was sent unchanged with the DELETE.
    EXPECT_EQ(journal[0]["bodyLength"], 2);
    const auto& headers = journal[0]["headers"];
    EXPECT_TRUE(headers.contains("authorization"));
    EXPECT_EQ(headers["accept"], "text/plain");
    // A header outside the list is dropped silently; the call itself still succeeds.
    EXPECT_FALSE(headers.contains("x-other"));
}

TEST(HttpSend, RedirectsAreAnsweredNotFollowed) {
    const auto& service = TestService::get();
    const auto credential = fl::testing::unique_name("http-send");
    // The target is on the same allowed host, so the redirect is not held back by the host check.
    service.add_rule({{"credential", credential}, {"redirect", service.url("app.ferrylane.localhost", "/elsewhere")}});
    auto answer = send({{"url", service.url("app.ferrylane.localhost", "/api/x")},
                        {"method", "DELETE"},
                        {"headers", {{"Authorization", "Bearer " + credential}}}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["status"], 302);
    // A followed redirect would have sent the credential again and left a second journal entry.
    EXPECT_EQ(service.journal(credential).size(), 1U);
}

TEST(HttpSend, HeaderValuesWithLineBreaksAreRefused) {
    const auto& service = TestService::get();
    // The value holds a line break followed by what would read as a header of its own, so the
    // whole request is refused instead of being sent without it.
    auto answer = send({{"url", service.url("app.ferrylane.localhost", "/api/x")},
                        {"method", "DELETE"},
                        {"headers", {{"Authorization", "Bearer a\r\nX-Injected: 1"}}}});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Network error: ")) << answer.error();
}

TEST(HttpSend, APeerThatNeverAnswersEndsInANetworkError) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system choose a free one at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing ever accepts. The system still completes the TCP connection from the backlog, so the
    // client connects and then waits for an answer that does not come.
    ASSERT_EQ(::listen(listener, 4), 0);
    // getsockname reads this as the size of the buffer and then fills in the address with the
    // chosen port, in network byte order.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const auto url = "https://app.ferrylane.localhost:" + std::to_string(ntohs(address.sin_port)) + "/api/x";
    // Both limits are cut to 400 ms, so the test ends quickly and the error comes from a limit
    // running out.
    auto answer = send({{"url", url}, {"method", "DELETE"}, {"headers", nlohmann::json::object()}},
                       {std::chrono::milliseconds(400), std::chrono::milliseconds(400)});
    ::close(listener);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Network error: ")) << answer.error();
}

}  // namespace
}  // namespace fl::app
