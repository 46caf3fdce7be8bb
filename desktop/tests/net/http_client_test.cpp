// The HTTPS client against the test service: bodies in and out, headers, redirects.
#include "service_client_test.hpp"
#include "support/temp_folder.hpp"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <atomic>
#include <thread>
#include <vector>

namespace fl::net {
namespace {

using testing::kApiHost;
using testing::kStorageHost;
using testing::TestService;

// Requests go through a real HttpClient to the test service, where add_rule scripts the reply and
// the journal records what arrived. Tests therefore check both ends: the reply as the caller sees
// it and the request as the service saw it. Rules and most journal lookups are tied to the test's
// credential. The journal reports a body as a SHA-1, so this helper hashes the expected body in
// the same lower-case hex form.
std::string sha1_hex(std::string_view data) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += kHex[byte >> 4U];
        text += kHex[byte & 15U];
    }
    return text;
}

class HttpClientTest : public ServiceClientTest {
protected:
    // Makes a new client at each call, so tests about kept connections hold one client in a local
    // variable instead.
    static HttpClient client(HttpClientOptions options = {}) { return *HttpClient::create(std::move(options)); }
    // Needs at least one journalled request for this credential, since back() on an empty array is
    // undefined.
    nlohmann::json last_request() const { return service.journal(credential).back(); }
};

TEST_F(HttpClientTest, HeadArrivesBeforeTheBodyIsRead) {
    // The body is held for 1500 ms, so a send that waited for it could not return inside the 1200
    // ms checked below.
    service.add_rule({{"credential", credential},
                      {"status", 201},
                      {"headers", {{"x-object-id", "abc"}}},
                      {"body", "hello"},
                      {"faults", {{"delayBodyMs", 1500}}}});
    const auto started = std::chrono::steady_clock::now();
    auto reply = client().send(request("GET", "/anything"));
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
    EXPECT_EQ(reply->status(), 201);
    // The rule spells the name in lower case, so this also shows that the lookup ignores case.
    EXPECT_EQ(reply->head().header("X-Object-ID"), "abc");
    EXPECT_EQ(reply->head().content_length(), 5U);
    EXPECT_EQ(reply->read_all(), "hello");
}

TEST_F(HttpClientTest, SendsEachKindOfBody) {
    const std::string text = "a body in memory, sent as it is";
    const fl::testing::TempFolder temp{"fl-net-"};
    const std::filesystem::path file = temp / "body.bin";
    std::ofstream{file} << "0123456789abcdefghij";

    // The producer captures this count by reference, and copies of it share the count. It can
    // serve one request only: a second would find the text used up and send nothing.
    std::size_t produced = 0;
    const std::string stream_text(200'000, 's');
    ProducedBody producer{[&](std::span<char> out) -> std::expected<std::size_t, std::string> {
                              // Fills at most the space offered. Once all 200,000 bytes are out
                              // the minimum is 0, and returning 0 ends the body.
                              const std::size_t n = std::min(out.size(), stream_text.size() - produced);
                              std::copy_n(stream_text.data() + produced, n, out.data());
                              produced += n;
                              return n;
                          },
                          std::nullopt};

    struct Case {
        const char* method;
        RequestBody body;
        std::string expected;
        const char* framing;
    };
    // A body whose size is known, even an empty one, must be sent with content-length; the
    // producer gives no length, so it goes in chunks. The file range starts at offset 5 and takes
    // 10 bytes, which is 56789abcde.
    const Case cases[] = {
        {"POST", text, text, "content-length"},
        {"PUT", text, text, "content-length"},
        {"POST", std::string{}, "", "content-length"},
        {"POST", FileRange{file, 5, 10}, "56789abcde", "content-length"},
        {"POST", producer, stream_text, "transfer-encoding"},
    };
    for (const auto& c : cases) {
        auto r = request(c.method, "/upload");
        r.body = c.body;
        auto reply = client().send(std::move(r));
        ASSERT_TRUE(reply) << reply.error().message;
        const auto seen = last_request();
        EXPECT_EQ(seen["method"], c.method);
        EXPECT_EQ(seen["bodySha1"], sha1_hex(c.expected)) << c.framing;
        EXPECT_TRUE(seen["headers"].contains(c.framing)) << seen["headers"].dump();
        // libcurl can add "Expect: 100-continue" to uploads by itself, which would make the
        // request wait for an interim answer.
        EXPECT_FALSE(seen["headers"].contains("expect"));
        // No type the caller did not give (libcurl's form type for POST data).
        EXPECT_FALSE(seen["headers"].contains("content-type")) << seen["headers"].dump();
    }
}

TEST_F(HttpClientTest, AFailingProducerEndsTheRequest) {
    auto r = request("POST", "/upload");
    // The producer promises 100 bytes but fails on its first call. Its own text must end up at the
    // tail of the error message.
    r.body = ProducedBody{[](std::span<char>) -> std::expected<std::size_t, std::string> {
                              return std::unexpected(std::string{"disk went away"});
                          },
                          100};
    auto reply = client().send(std::move(r));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().failure, HttpFailure::BodySource);
    EXPECT_EQ(reply.error().message, "error sending request: could not read the request body: disk went away");
}

TEST_F(HttpClientTest, RefusesHeadersWithLineBreaksBeforeSending) {
    // The explicit length keeps the zero byte, at which a plain literal would be cut to "a". A
    // line break in a value could otherwise start a header of its own.
    for (const std::string& value : std::vector<std::string>{"a\r\nX-Admin: 1", "a\nb", std::string{"a\0b", 3}}) {
        auto r = request("GET", "/header");
        r.add_header("X-Username", value);
        auto reply = client().send(std::move(r));
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().failure, HttpFailure::InvalidRequest);
    }
    // An empty journal shows that the refusal came before any request reached the service.
    EXPECT_TRUE(service.journal(credential).empty());
}

TEST_F(HttpClientTest, LeavesCompressedBodiesAlone) {
    // These are gzip's two leading bytes followed by plain text, so any attempt to decompress
    // would fail or alter the body. The rule carries the same bytes in base64 because they are not
    // valid UTF-8 for JSON.
    const std::string raw = "\x1f\x8b not really gzip";
    service.add_rule({{"credential", credential}, {"status", 200}, {"headers", {{"content-encoding", "gzip"}}},
                      {"bodyBase64", "H4sgbm90IHJlYWxseSBnemlw"}});
    auto reply = client().send(request("GET", "/compressed"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->read_all(), raw);
    // The client must not offer compression either, since it hands bodies over as they come.
    EXPECT_FALSE(last_request()["headers"].contains("accept-encoding"));
}

TEST_F(HttpClientTest, ReadsALargeBodyInOrder) {
    std::string data;
    // A running alphabet shows lost or swapped pieces that a body of one repeated letter would
    // hide.
    for (int i = 0; i < 300'000; ++i) data += static_cast<char>('a' + i % 26);
    data += data;  // 600,000 bytes, past the buffer the reply holds
    HttpRequest upload{"POST", service.url(kStorageHost, "/api/v2/user/files/upload?path=%2Fbig.bin"), {}, data};
    upload.add_header("X-SFTPGO-API-KEY", credential);
    ASSERT_EQ(client().send(std::move(upload))->status(), 201);

    HttpRequest download{"GET", service.url(kStorageHost, "/api/v2/user/files?path=%2Fbig.bin"), {}, {}};
    download.add_header("X-SFTPGO-API-KEY", credential);
    // Sent as a copy, because the same request is sent again below and only then moved from.
    auto reply = client().send(download);
    ASSERT_TRUE(reply);
    std::string got;
    auto count = reply->read_into([&](std::span<const char> chunk) -> std::expected<void, std::string> {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow consumer
        got.append(chunk.data(), chunk.size());
        return {};
    });
    ASSERT_TRUE(count) << count.error().message;
    EXPECT_EQ(*count, data.size());
    EXPECT_TRUE(got == data);

    // Read in part first, the rest to a consumer: nothing lost or doubled at the switch.
    auto again = client().send(std::move(download));
    ASSERT_TRUE(again);
    std::string head(1000, '\0');
    std::size_t held = 0;
    // One read may give fewer bytes than asked for, so the loop goes on from the bytes already
    // held. A read of 0 here would mean the body ended before 1000 bytes.
    while (held < head.size()) {
        auto part = again->read(std::span<char>{head.data() + held, head.size() - held});
        ASSERT_TRUE(part && *part > 0);
        held += *part;
    }
    std::string rest;
    auto counted = again->read_into([&](std::span<const char> chunk) -> std::expected<void, std::string> {
        rest.append(chunk.data(), chunk.size());
        return {};
    });
    ASSERT_TRUE(counted) << counted.error().message;
    // The count covers only what this call delivered: 600,000 less the 1000 already read is
    // 599,000.
    EXPECT_EQ(*counted, data.size() - head.size());
    EXPECT_TRUE(head + rest == data);
}

TEST_F(HttpClientTest, WritesTheBodyToAFileAndKeepsAConsumersError) {
    // The rule answers twice, once for the file and once for the consumer that refuses.
    service.add_rule({{"credential", credential}, {"status", 200}, {"body", "file body"}, {"times", 2}});
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array.
    char name[] = "/tmp/fl-net-body-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    auto reply = client().send(request("GET", "/to-file"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->read_into(write_to_fd(fd)), 9U);
    ::close(fd);
    std::string written;
    std::getline(std::ifstream{name}, written);
    EXPECT_EQ(written, "file body");
    std::filesystem::remove(name);

    auto refused = client().send(request("GET", "/to-file"));
    ASSERT_TRUE(refused);
    // The consumer's text comes back unchanged, without the "error sending request" prefix that
    // failed sends carry.
    const auto result = refused->read_into(
        [](std::span<const char>) -> std::expected<void, std::string> { return std::unexpected(std::string{"disk full"}); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, HttpFailure::Consumer);
    EXPECT_EQ(result.error().message, "disk full");
}

TEST_F(HttpClientTest, ReturnsRedirectsUnlessAsked) {
    const std::string elsewhere = service.url(kStorageHost, "/api/v2/user/dirs?path=%2F");
    service.add_rule({{"credential", credential}, {"path", "/moved"}, {"redirect", elsewhere}});
    auto reply = client().send(request("GET", "/moved"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status(), 302);
    EXPECT_EQ(reply->head().header("location"), elsewhere);
    // One entry means that the target was never asked for under this credential.
    EXPECT_EQ(service.journal(credential).size(), 1U);
}

TEST_F(HttpClientTest, FollowsRedirectsTheRuleAllowsAndDropsCredentialsOnANewHost) {
    const std::string elsewhere = service.url(kStorageHost, "/landing");
    // Status 307 requires the same method and body at the new address, which is why a POST with a
    // body is used.
    service.add_rule({{"credential", credential}, {"path", "/moved"}, {"redirect", elsewhere}, {"status", 307}});
    auto follow = [](bool allowed) {
        HttpClientOptions options;
        // The rule is asked about the parsed target, so it can decide by host.
        options.redirects = {3, [allowed](const ParsedUrl& url) { return allowed && url.host == kStorageHost; }};
        return options;
    };
    auto r = request("POST", "/moved");
    r.body = std::string{"kept"};
    auto reply = client(follow(true)).send(std::move(r));
    ASSERT_TRUE(reply) << reply.error().message;
    // No rule was added for /landing, so the service's own 404 proves that the redirect was
    // followed.
    EXPECT_EQ(reply->status(), 404);
    // Looked up by path, because the authorization header is dropped on the way to the other host
    // and the entry cannot be found by credential.
    const auto journal = service.admin("GET", "/journal?path=/landing")["entries"];
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back()["method"], "POST");
    EXPECT_EQ(journal.back()["bodySha1"], sha1_hex("kept"));
    EXPECT_FALSE(journal.back()["headers"].contains("authorization"));

    service.add_rule({{"credential", credential}, {"path", "/moved"}, {"redirect", elsewhere}});
    // With following switched on, a target the rule turns down is an error; the caller does not
    // get the redirect reply itself.
    auto refused = client(follow(false)).send(request("GET", "/moved"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().failure, HttpFailure::Redirect);
    EXPECT_EQ(refused.error().message, "error sending request: the redirect target is not allowed");
}

TEST_F(HttpClientTest, OneClientServesManyThreadsAtOnce) {
    service.add_rule({{"credential", credential}, {"status", 200}, {"body", "shared"}});
    const auto shared = client();
    // Threads only count their successes and the check comes after the joins: 8 threads with 5
    // sends each make 40.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto reply = shared.send(request("GET", "/parallel"));
                if (reply && reply->read_all() == "shared") ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 40);
}

TEST_F(HttpClientTest, KeepsConnectionsBetweenSendsOfOneClient) {
    const auto shared = client();
    for (int i = 0; i < 3; ++i) {
        auto reply = shared.send(request("GET", "/again"));
        ASSERT_TRUE(reply);
        ASSERT_TRUE(reply->read_all());  // a reply read to its end gives its connection back
    }
    const auto journal = service.journal(credential);
    ASSERT_EQ(journal.size(), 3U);
    // The service sees the client's port, so an equal port in the first and third request means
    // they used the same connection.
    EXPECT_EQ(journal[0]["remotePort"], journal[2]["remotePort"]);
}

TEST_F(HttpClientTest, ASendFindsTheIdleConnectionToItsOwnHost) {
    const auto shared = client();
    // Keeps the credential that request() sets and replaces only the address, so both hosts'
    // requests land in one journal.
    auto to = [&](std::string_view host) {
        HttpRequest r = request("GET", "/hosts");
        r.url = service.url(host, "/hosts");
        return r;
    };
    {
        // Two transfers at once hold two sets of connections; the one to the API host is given
        // back first, so the most recent idle set is the storage host's.
        auto api = shared.send(to(kApiHost));
        auto storage = shared.send(to(kStorageHost));
        ASSERT_TRUE(api && storage);
        ASSERT_TRUE(api->read_all());
        // Assigning an error destroys the reply, which lets go of its connection now; the storage
        // reply lives until the end of the block.
        api = std::unexpected(HttpError{});
        ASSERT_TRUE(storage->read_all());
    }
    auto again = shared.send(to(kApiHost));
    ASSERT_TRUE(again && again->read_all());
    const auto journal = service.journal(credential);
    ASSERT_EQ(journal.size(), 3U);
    // Entries 0 and 2 are the two API requests. Taking the most recent idle set without looking at
    // its host would have opened a new connection with another port.
    EXPECT_EQ(journal[2]["remotePort"], journal[0]["remotePort"]);
}

}  // namespace
}  // namespace fl::net
