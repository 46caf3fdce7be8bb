// Each way a transfer can fail, provoked at the test service, and the text it reads as.
#include "net/http_client.hpp"
#include "support/test_service.hpp"


#include <gtest/gtest.h>

#include <thread>

namespace fl::net {
namespace {

using namespace std::chrono_literals;
using testing::kApiHost;
using testing::TestService;

// A parameterised test scripts one fault at the service for each case and checks the phase, the
// cause and the exact text of the resulting error. Three further tests cover failures that need
// their own setup: a refused connection, a certificate for another host and a cancel from a second
// thread. All go through fetch, which returns errors from sending and from reading the body in the
// same form, so a test need not know where the transfer broke.
struct FaultCase {
    const char* name;
    nlohmann::json faults;
    HttpPhase phase;
    HttpFailure failure;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class HttpFailureTest : public ::testing::TestWithParam<FaultCase> {
protected:
    const TestService& service = TestService::get();
    // GoogleTest builds a fixture object for each test, so each gets its own credential and does
    // not match rules left by another.
    const std::string credential = testing::unique_name("failure");

    enum class Reading { Whole, IntoConsumer };

    // The limit covers the whole transfer, head and body together. When reading fails, the part of
    // the body already gathered is dropped and only the error is returned.
    std::expected<std::string, HttpError> fetch(const std::string& url, std::chrono::milliseconds limit = 2s,
                                                const CancelToken& cancel = {}, Reading reading = Reading::Whole) const {
        HttpClientOptions options;
        options.total_limit = limit;
        auto client = HttpClient::create(std::move(options));
        HttpRequest request{"GET", url, {}, {}};
        // This header ties the request to the rules added under the same credential.
        request.add_header("Authorization", "Bearer " + credential);
        auto reply = client->send(std::move(request), cancel);
        if (!reply) return std::unexpected(reply.error());
        if (reading == Reading::Whole) return reply->read_all();
        std::string body;
        auto read = reply->read_into([&](std::span<const char> chunk) -> std::expected<void, std::string> {
            body.append(chunk.data(), chunk.size());
            return {};
        });
        if (!read) return std::unexpected(read.error());
        return body;
    }
};

TEST_P(HttpFailureTest, ReadsAsItsPhaseAndCause) {
    const auto& c = GetParam();
    // The rule serves two requests, one for each way of reading. The body is 100,000 bytes, so a
    // fault after 1000 bytes strikes well before its end.
    service.add_rule({{"credential", credential}, {"status", 200}, {"body", std::string(100'000, 'x')},
                      {"faults", c.faults}, {"times", 2}});
    // Read whole, and handed to a consumer as it arrives: a body cut short fails both ways alike.
    for (const Reading reading : {Reading::Whole, Reading::IntoConsumer}) {
        // 1500 ms is half of the 3000 ms head delay, so SlowHead runs out of time before any head
        // arrives. StalledBody reaches the same limit after its head, which puts the same cause in
        // the Body phase.
        const auto result = fetch(service.url(kApiHost, "/fault"), 1500ms, {}, reading);
        ASSERT_FALSE(result) << static_cast<int>(reading);
        EXPECT_EQ(result.error().phase, c.phase);
        EXPECT_EQ(result.error().failure, c.failure);
        EXPECT_EQ(result.error().message, c.message);
    }
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, HttpFailureTest,
    ::testing::Values(
        FaultCase{"SlowHead", {{"delayHeadMs", 3000}}, HttpPhase::Request, HttpFailure::TimedOut,
                  "error sending request: operation timed out"},
        FaultCase{"StalledBody", {{"stallAfterBytes", 1000}}, HttpPhase::Body, HttpFailure::TimedOut,
                  "error decoding response body: operation timed out"},
        FaultCase{"ClosedInBody", {{"closeAfterBytes", 1000}}, HttpPhase::Body, HttpFailure::Closed,
                  "error decoding response body: connection closed before the message completed"},
        FaultCase{"ClosedBeforeHead", {{"closeBeforeHead", true}}, HttpPhase::Request, HttpFailure::Closed,
                  "error sending request: connection closed before the message completed"},
        FaultCase{"ResetBeforeHead", {{"reset", true}}, HttpPhase::Request, HttpFailure::Reset,
                  "error sending request: connection reset by peer"},
        FaultCase{"ResetInBody", {{"resetAfterBytes", 1000}}, HttpPhase::Body, HttpFailure::Reset,
                  "error decoding response body: connection reset by peer"}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string{param.param.name}; });

TEST_F(HttpFailureTest, RefusedConnection) {
    const auto result = fetch(testing::unreachable_url(kApiHost) + "/");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, HttpFailure::Refused);
    EXPECT_EQ(result.error().message, "error sending request: connection refused");
}

TEST_F(HttpFailureTest, HostTheCertificateDoesNotName) {
    // The connection itself succeeds and the handshake then fails on the name. Only the start of
    // the message is compared, because the rest is detail that may vary with the TLS library.
    const auto result = fetch(service.url("unknown.localhost", "/"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, HttpFailure::Tls);
    EXPECT_TRUE(result.error().message.starts_with("error sending request: TLS handshake failed: "))
        << result.error().message;
}

TEST_F(HttpFailureTest, CancelledFromAnotherThread) {
    // The head is delayed for 5 seconds and the limit below is 10, so only the cancel after 200 ms
    // can end the request within the one second allowed.
    service.add_rule({{"credential", credential}, {"status", 200}, {"body", "x"}, {"faults", {{"delayHeadMs", 5000}}}});
    CancelToken cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = fetch(service.url(kApiHost, "/slow"), 10s, cancel);
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable would terminate the whole program.
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, HttpFailure::Cancelled);
    EXPECT_EQ(result.error().message, "error sending request: cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

}  // namespace
}  // namespace fl::net
