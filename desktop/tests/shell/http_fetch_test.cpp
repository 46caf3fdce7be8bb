// The http plug-in against the local test service: scope refusals send nothing, large bodies
// stream in bounded chunks, a stopped body closes its connection, and redirects are followed
// only inside the scope.
#include "async_call.hpp"
#include "fixture.hpp"
#include "shell/plugins/base64.hpp"
#include "shell/plugins/http_fetch.hpp"
#include "support/test_service.hpp"
#include "support/own_process.hpp"


#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>

namespace fl::shell {
namespace {

using fl::testing::kApiHost;
using fl::testing::kDownloadHost;
using fl::testing::TestService;
using fl::testing::unique_name;
using testing::call_and_wait;

// Every test talks to the plug-in through this fixture. SetUp opens "main" after the base fixture
// is ready, because call names "main" for each command it issues. A refusal comes back as the
// error side of the expected value, so tests can check its text.
struct HttpFetch : testing::ShellFixture {
    void SetUp() override {
        ShellFixture::SetUp();
        open("main");
    }

    std::expected<Json, std::string> call(const std::string& command, Json args) {
        return call_and_wait(*shell, "main", command, std::move(args));
    }
    // Prepares and sends a GET with the credential as bearer token; the reply head.
    std::expected<Json, std::string> get(const std::string& url, const std::string& credential, Json extra = Json::object()) {
        // The credential does double duty: it goes out as the bearer token, and tests later ask
        // the service's journal for the entries under that same value. Each test makes its own
        // with unique_name, which keeps other tests' requests out of its counts.
        Json config{{"method", "GET"}, {"url", url}, {"headers", Json::array({Json::array({"Authorization", "Bearer " + credential})})}};
        // The merge replaces whole top-level keys, so an extra that brought its own "headers"
        // would drop the Authorization header and the journal lookup would find nothing.
        config.update(extra);
        auto rid = call("http.fetch", {{"clientConfig", config}});
        // A failed prepare is returned as it is, so a caller sees one error type whichever of the
        // two steps refused.
        if (!rid) return rid;
        return call("http.fetch_send", {{"rid", *rid}});
    }
};

// Works out the byte count from the text length alone, without decoding. It needs padded base64
// with no line breaks: "AP/YIGJvZHkgfw==" has 16 characters, so 16 / 4 * 3 = 12, less 2 for the
// padding, gives 10. Empty text gives 0.
std::size_t decoded_size(const std::string& base64) {
    std::size_t padding = 0;
    if (!base64.empty() && base64.back() == '=') ++padding;
    if (base64.size() > 1 && base64[base64.size() - 2] == '=') ++padding;
    return base64.size() / 4 * 3 - padding;
}

using fl::testing::connection_open;
using fl::testing::status_kib;

TEST_F(HttpFetch, RefusedUrlsSendNothing) {
    const auto& service = TestService::get();
    const auto credential = unique_name("fetch-refused");
    // Three different reasons to refuse: the plain_url address of the API host, a user and
    // password inside the URL, and another host altogether.
    for (const std::string& url : {service.plain_url(kApiHost, "/api/desktop/bytes/1"),
                                  "https://user:pw@app.ferrylane.localhost:" + std::to_string(service.https_port()) + "/",
                                  service.url(kDownloadHost, "/file/x")}) {
        auto refused = get(url, credential);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "url not allowed on the configured scope: " + url);
    }
    // An error alone would not prove that nothing left the process; the empty journal for this
    // credential does.
    EXPECT_TRUE(service.journal(credential).empty());
}

// The page sends bodies as base64 text; the older list of numbers still works. Both must put
// the same bytes on the wire, and text that is not base64 sends nothing.
TEST_F(HttpFetch, RequestBodiesAsBase64OrAListOfBytesSendTheSameBytes) {
    const auto credential = unique_name("fetch-body");
    const auto url = TestService::get().url(kApiHost, "/api/desktop/echo");
    const Json headers = Json::array({Json::array({"Authorization", "Bearer " + credential})});
    // The length is given explicitly because the first byte is NUL, and a plain C string would end
    // there. The bytes are chosen to go wrong if treated as text: a NUL, two above 0x7f and a
    // control character.
    const std::string bytes{"\x00\xff\xd8 body \x7f", 10};
    Json list = Json::array();
    // Without the cast, a platform with signed char would put 0xff into the list as -1 instead of
    // 255.
    for (const char c : bytes) list.push_back(static_cast<unsigned char>(c));
    for (const auto& body : {Json{{"dataBase64", "AP/YIGJvZHkgfw=="}}, Json{{"data", list}}}) {
        Json config{{"method", "POST"}, {"url", url}, {"headers", headers}};
        config.update(body);
        auto rid = call("http.fetch", {{"clientConfig", config}});
        ASSERT_TRUE(rid) << rid.error();
        ASSERT_TRUE(call("http.fetch_send", {{"rid", *rid}}));
    }
    const auto entries = TestService::get().journal(credential);
    ASSERT_EQ(entries.size(), 2U);
    // The length check ties the first body to the expected 10 bytes; the digest check below then
    // ties the second body to the first.
    EXPECT_EQ(entries[0]["bodyLength"], bytes.size());
    EXPECT_EQ(entries[0]["bodySha1"], entries[1]["bodySha1"]);
    // The refusal comes from http.fetch itself, before there is a rid to send.
    auto refused = call("http.fetch", {{"clientConfig", {{"method", "POST"}, {"url", url}, {"headers", headers}, {"dataBase64", "not base64!"}}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "request data must be base64 text");
}

TEST_F(HttpFetch, StreamsALargeBodyInBoundedChunks) {
    constexpr std::size_t kSize = 100U << 20U;
    const auto credential = unique_name("fetch-stream");
    const auto url = TestService::get().url(kApiHost, "/api/desktop/bytes/" + std::to_string(kSize));
    auto head = get(url, credential);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ((*head)["status"], 200);
    EXPECT_EQ((*head)["statusText"], "OK");
    EXPECT_EQ((*head)["url"], url);
    // Baseline for the memory check after the loop, which subtracts it from the peak resident
    // size. The allowance there is 48 << 10 = 49152 KiB, or 48 MiB, less than half of the 100 MiB
    // body, so holding the whole body would exceed it.
    const long rss_before = status_kib("VmRSS:");
    std::size_t total = 0;
    std::size_t chunks = 0;
    for (bool last = false; !last;) {
        auto chunk = call("http.fetch_read_body", {{"rid", (*head)["bodyRid"]}});
        ASSERT_TRUE(chunk) << chunk.error();
        const auto size = decoded_size((*chunk)["data"].get<std::string>());
        ASSERT_LE(size, plugins::HttpFetchPlugin::kChunkBytes);
        total += size;
        ++chunks;
        last = (*chunk)["last"].get<bool>();
    }
    EXPECT_EQ(total, kSize);
    // A lower bound, not an exact count, since the stream may end with an extra empty chunk when
    // the size is a multiple of the chunk size.
    EXPECT_GE(chunks, kSize / plugins::HttpFetchPlugin::kChunkBytes);
    // The body passed through; it never sat whole in memory.
    EXPECT_LT(status_kib("VmHWM:") - rss_before, 48L << 10);
    // A finished body is released.
    EXPECT_FALSE(call("http.fetch_read_body", {{"rid", (*head)["bodyRid"]}}));
}

// Bodies small enough to arrive with their head are read as soon as they come; every chunk
// but the last is full, only the last says so, and the connection serves the next request.
TEST_F(HttpFetch, BodiesComeInFullChunksOnOneKeptConnection) {
    constexpr std::size_t kChunk = plugins::HttpFetchPlugin::kChunkBytes;
    // Each row gives a body size and the chunk sizes it must produce. A body that ends exactly on
    // a chunk boundary is followed by an empty last chunk, so kChunk yields {kChunk, 0} while
    // kChunk + 1 yields {kChunk, 1}. An empty body still yields one chunk, of size 0.
    const struct {
        std::size_t size;
        std::vector<std::size_t> chunks;
    } cases[] = {
        {0, {0}}, {16, {16}}, {kChunk, {kChunk, 0}}, {kChunk + 1, {kChunk, 1}}, {3 * kChunk, {kChunk, kChunk, kChunk, 0}},
    };
    const auto credential = unique_name("fetch-chunks");
    for (const auto& [size, expected] : cases) {
        auto head = get(TestService::get().url(kApiHost, "/api/desktop/bytes/" + std::to_string(size)), credential);
        ASSERT_TRUE(head) << head.error();
        std::vector<std::size_t> chunks;
        for (bool last = false; !last;) {
            auto chunk = call("http.fetch_read_body", {{"rid", (*head)["bodyRid"]}});
            ASSERT_TRUE(chunk) << size << ": " << chunk.error();
            auto bytes = plugins::decode_base64((*chunk)["data"].get<std::string>());
            // Text that does not decode is recorded as size 0, so the comparison after the loop
            // reports it wherever bytes were expected.
            chunks.push_back(bytes ? bytes->size() : 0);
            if (bytes) {
                EXPECT_EQ(bytes->find_first_not_of('\0'), std::string::npos) << size;
            }
            last = (*chunk)["last"].get<bool>();
        }
        EXPECT_EQ(chunks, expected) << size;
        EXPECT_FALSE(call("http.fetch_read_body", {{"rid", (*head)["bodyRid"]}})) << size;
    }
    const auto journal = TestService::get().journal(credential);
    ASSERT_EQ(journal.size(), std::size(cases));
    // The same remote port on all entries means that the requests shared one connection. That
    // depends on each body being read to its last chunk before the next request goes out.
    for (const auto& entry : journal) EXPECT_EQ(entry["remotePort"], journal[0]["remotePort"]) << entry.dump();
}

TEST_F(HttpFetch, CancellingTheBodyClosesTheConnection) {
    const auto credential = unique_name("fetch-cancel");
    // 200 MiB is far more than the single chunk read below, so the body is still under way when it
    // is cancelled.
    auto head = get(TestService::get().url(kApiHost, "/api/desktop/bytes/" + std::to_string(200U << 20U)), credential);
    ASSERT_TRUE(head) << head.error();
    ASSERT_TRUE(call("http.fetch_read_body", {{"rid", (*head)["bodyRid"]}}));
    const auto journal = TestService::get().journal(credential);
    ASSERT_EQ(journal.size(), 1U);
    const int port = journal[0]["remotePort"].get<int>();
    // Checked first so that the closed result after the cancel means something. The second check
    // follows with no waiting, so the connection must be gone by the time the cancel has answered.
    ASSERT_TRUE(connection_open(port));
    ASSERT_TRUE(call("http.fetch_cancel_body", {{"rid", (*head)["bodyRid"]}}));
    EXPECT_FALSE(connection_open(port));
    EXPECT_FALSE(call("http.fetch_read_body", {{"rid", (*head)["bodyRid"]}}));
}

TEST_F(HttpFetch, CancelledRequestIsNeverSent) {
    const auto credential = unique_name("fetch-cancel-early");
    // Built by hand instead of through get, which would send the request at once and leave no
    // moment to cancel it.
    Json config{{"url", TestService::get().url(kApiHost, "/api/desktop/bytes/1")},
                {"headers", Json::array({Json::array({"Authorization", "Bearer " + credential})})}};
    auto rid = call("http.fetch", {{"clientConfig", config}});
    ASSERT_TRUE(rid);
    ASSERT_TRUE(call("http.fetch_cancel", {{"rid", *rid}}));
    EXPECT_FALSE(call("http.fetch_send", {{"rid", *rid}}));
    EXPECT_TRUE(TestService::get().journal(credential).empty());
}

TEST_F(HttpFetch, RedirectsStayInsideTheScope) {
    const auto& service = TestService::get();
    const auto credential = unique_name("fetch-redirect");
    const auto inside = service.url(kApiHost, "/api/desktop/bytes/5");
    service.add_rule({{"credential", credential}, {"path", "/in"}, {"redirect", inside}, {"times", 1}});
    service.add_rule({{"credential", credential}, {"path", "/out"}, {"redirect", service.url(kDownloadHost, "/file/x")}, {"times", 1}});
    service.add_rule({{"credential", credential}, {"path", "/plain"}, {"redirect", service.plain_url(kApiHost, "/api/desktop/bytes/5")}, {"times", 1}});

    // A page's proxy is ignored: this one leads nowhere.
    auto followed = get(service.url(kApiHost, "/in"), credential, {{"proxy", {{"all", {{"url", "http://127.0.0.1:9"}}}}}});
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ((*followed)["status"], 200);
    EXPECT_EQ((*followed)["url"], inside);

    // "/out" leads to another host, while "/plain" keeps the host and changes to its plain_url
    // address, so matching the host alone would not be enough to pass.
    for (const char* path : {"/out", "/plain"}) {
        auto refused = get(service.url(kApiHost, path), credential);
        ASSERT_FALSE(refused) << path;
        EXPECT_NE(refused.error().find("redirect"), std::string::npos) << refused.error();
    }
    // Covers the followed redirect and both refused ones: the first hops may appear, but no entry
    // may name the download host.
    for (const auto& entry : service.journal(credential)) EXPECT_EQ(entry["host"], kApiHost) << entry.dump();

    // With redirects off the page sees the redirect itself.
    service.add_rule({{"credential", credential}, {"path", "/out"}, {"redirect", service.url(kDownloadHost, "/file/x")}, {"times", 1}});
    auto raw = get(service.url(kApiHost, "/out"), credential, {{"maxRedirections", 0}});
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ((*raw)["status"], 302);
}

// A reply head that only needs bytes on a kept connection is read by the shell's own thread and
// answered from it; anything else waits on a send thread. Either way the page gets the same.
TEST_F(HttpFetch, HeadsOnAKeptConnectionAreAnsweredFromTheShellsThread) {
    const auto& service = TestService::get();
    const auto credential = unique_name("fetch-loop");
    // The head comes 300 ms late, while answer waits in steps of 5 ms, so the shell's loop has to
    // come back to this request many times.
    service.add_rule({{"credential", credential}, {"path", "/slow"}, {"status", 202}, {"faults", {{"delayHeadMs", 300}}}});
    service.add_rule({{"credential", credential}, {"path", "/moved"}, {"redirect", service.url(kApiHost, "/api/desktop/bytes/3")}});
    service.add_rule({{"credential", credential}, {"path", "/moved-late"}, {"status", 302},
                      {"headers", {{"location", service.url(kApiHost, "/api/desktop/bytes/5")}}}, {"body", "moved"},
                      {"faults", {{"delayBodyMs", 300}}}});
    // Five seconds is well beyond the one-second limit at the end of the test, so a quick failure
    // there can only be due to the cancel.
    service.add_rule({{"credential", credential}, {"path", "/held"}, {"faults", {{"delayHeadMs", 5000}}}});
    // Shared between the test and the responder, which may run on a send thread, so the mutex
    // guards both fields. An empty head means no answer yet; a head holding an error means the
    // request was answered with a failure.
    struct Sent {
        std::mutex mutex;
        std::optional<std::expected<Json, std::string>> head;
        std::thread::id by;
    };
    // Sends without waiting for the answer, which records the thread that gave it.
    const auto send = [&](const std::string& path) {
        Json config{{"url", service.url(kApiHost, path)}, {"headers", Json::array({Json::array({"Authorization", "Bearer " + credential})})}};
        auto rid = call("http.fetch", {{"clientConfig", config}});
        // Not an ASSERT, because those return without a value and this lambda returns one. On
        // failure a null rid is passed on instead.
        EXPECT_TRUE(rid) << rid.error();
        // The responder holds its own reference, so an answer that arrives after the test has
        // given up still writes to live memory.
        auto sent = std::make_shared<Sent>();
        Invocation invocation;
        invocation.command = "http.fetch_send";
        invocation.args = {{"rid", rid.value_or(Json())}};
        invocation.caller = {"main", "main", config::Origin::Local, "ferrylane://app/index.html"};
        // The answer is stored under the lock, and the wake comes after the lock is released, so
        // the woken loop finds the result ready and the mutex free.
        invocation.responder = Responder([sent, wake = shell->waker()](std::expected<Json, std::string> head) {
            {
                std::lock_guard lock(sent->mutex);
                sent->head = std::move(head);
                sent->by = std::this_thread::get_id();
            }
            wake();
        });
        shell->handle_invocation(std::move(invocation));
        return std::make_pair(sent, rid.value_or(Json()));
    };
    // Drives the shell's loop on the test's thread until the answer is there. After 10 seconds it
    // returns an empty head, which the callers' assertions report.
    const auto answer = [&](Sent& sent) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard lock(sent.mutex);
                if (sent.head || std::chrono::steady_clock::now() > until) return std::make_pair(sent.head, sent.by);
            }
            // The lock must be released before this wait: the responder can run inside it on this
            // same thread, and locking a std::mutex twice from one thread is undefined behaviour.
            shell->wait(std::chrono::milliseconds(5));
        }
    };
    // The order of the rows matters. The first opens the connection that the second expects to
    // reuse, and the last shows that heads are answered from the shell's thread again after two
    // redirects.
    const struct {
        const char* path;
        bool on_shell_thread;
        int status;
    } cases[] = {
        {"/api/desktop/bytes/1", false, 200},  // the connection is opened on a send thread
        {"/api/desktop/bytes/2", true, 200},
        {"/slow", true, 202},    // waited for over several of the loop's time limits
        {"/moved", false, 200},  // the next hop is a send thread's
        {"/moved-late", false, 200},  // however late the redirect's own body comes
        {"/api/desktop/bytes/4", true, 200},
    };
    for (const auto& c : cases) {
        auto [head, by] = answer(*send(c.path).first);
        ASSERT_TRUE(head) << c.path << " did not answer";
        ASSERT_TRUE(*head) << c.path << ": " << head->error();
        EXPECT_EQ((**head)["status"], c.status) << c.path;
        // The test's thread is the shell's thread here, since it calls handle_invocation and runs
        // the wait loop itself.
        EXPECT_EQ(by == std::this_thread::get_id(), c.on_shell_thread) << c.path;
        // Releases the unread body before the next row sends its request.
        auto body = call("http.fetch_cancel_body", {{"rid", (**head)["bodyRid"]}});
        EXPECT_TRUE(body) << c.path;
    }

    // A request cancelled while the shell's thread waits for its head fails at once.
    auto [held, rid] = send("/held");
    ASSERT_TRUE(call("http.fetch_cancel", {{"rid", rid}}));
    const auto cancelled = std::chrono::steady_clock::now();
    auto [head, by] = answer(*held);
    ASSERT_TRUE(head);
    EXPECT_FALSE(*head);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    EXPECT_EQ(by, std::this_thread::get_id());
}

}  // namespace
}  // namespace fl::shell
