// storage_server_request and delete_storage_item against the test service.
#include "service_session.hpp"
#include "storage/storage_server.hpp"

namespace fl::storage {
namespace {

using namespace std::chrono_literals;
using bridge::BridgeError;
using bridge::BridgeErrorCode;

TEST(PercentEncode, KeepsUnreservedBytesAndEncodesTheRest) {
    struct Case {
        std::string_view text;
        std::string_view encoded;
    };
    // Encoding works on bytes, so the two UTF-8 bytes of one accented letter give two escapes, in
    // upper-case hex. A percent sign becomes %25, which means that text already encoded would be
    // encoded twice; callers must pass raw paths.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"/Storage/My Photos", "%2FStorage%2FMy%20Photos"},
        {"\xC3\xA9", "%C3%A9"},
        {"a+b&c=d?e#f%", "a%2Bb%26c%3Dd%3Fe%23f%25"},
        {"https://x.y", "https%3A%2F%2Fx.y"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
}

// The 10 s default is far above what a local reply needs, so a test that is about timing has to
// pass a limit of its own.
StorageServerRequest request_for(std::string method, std::string endpoint,
                                 std::chrono::milliseconds limit = 10s) {
    StorageServerRequest request;
    request.method = std::move(method);
    request.endpoint = std::move(endpoint);
    request.time_limit = limit;
    return request;
}

class StorageServerTest : public ServiceSessionTest {};

TEST_F(StorageServerTest, SendsOneCredentialHeader) {
    struct Case {
        const char* name;
        std::string key;
        std::string token;
        const char* header;
        std::string value;
    };
    // The API key wins when both are present, and a key of spaces counts as none, so the token is
    // used. Each row puts this test's credential in the field that should win, since the journal
    // is looked up by that credential. The spaces around the values must not reach the header.
    const Case cases[] = {
        {"both", " " + credential + " ", "token", "x-sftpgo-api-key", credential},
        {"token only", "  ", " " + credential + " ", "authorization", "Bearer " + credential},
    };
    for (const auto& c : cases) {
        auto s = session();
        s.api_key = c.key;
        s.access_token = c.token;
        auto reply = storage_server_request(s, request_for("GET", "dirs?path=%2F"));
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(reply->status(), 200);
        const auto headers = journal().back()["headers"];
        EXPECT_EQ(headers[c.header], c.value) << c.name;
        // Adding the two booleans gives 1 only when exactly one of the headers was sent.
        EXPECT_EQ(headers.contains("authorization") + headers.contains("x-sftpgo-api-key"), 1) << c.name;
    }
}

TEST_F(StorageServerTest, RefusesASessionWithoutCredentialsBeforeConnecting) {
    auto s = session();
    s.api_key = " ";
    s.access_token = "";
    // The address cannot be reached, so an attempt to connect would give an Unreachable error.
    // Getting the unauthenticated one shows that credentials are checked first.
    s.server_url = testing::unreachable_url(testing::kStorageHost);
    const auto reply = storage_server_request(s, request_for("GET", "dirs?path=%2F"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), BridgeError::unauthenticated("Storage credentials are missing. Sign out and sign in again."));
}

TEST_F(StorageServerTest, ReportsASendFailureAsUnreachable) {
    struct Case {
        const char* name;
        std::string server_url;
        std::string message;
    };
    // The head is delayed by 2000 ms while each request below allows 500 ms. One scripted reply is
    // enough, since only the "slow head" row has an address that leads to the service.
    script_storage("dirs", {{"status", 200}, {"json", nlohmann::json::array()}, {"faults", {{"delayHeadMs", 2000}}}});
    // A refused connection, a timeout and an address that is no URL end in the same code and
    // status, 503; only the text tells them apart. It is compared by its start, which leaves the
    // detail after "invalid URL: " open.
    const Case cases[] = {
        {"refused", testing::unreachable_url(testing::kStorageHost),
         "Could not reach storage: error sending request: connection refused"},
        {"slow head", service.url(testing::kStorageHost), "Could not reach storage: error sending request: operation timed out"},
        {"no URL", "", "Could not reach storage: error sending request: invalid URL: "},
    };
    for (const auto& c : cases) {
        auto s = session();
        s.server_url = c.server_url;
        const auto reply = storage_server_request(s, request_for("GET", "dirs?path=%2F", 500ms));
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error().code, BridgeErrorCode::Unreachable) << c.name;
        EXPECT_EQ(reply.error().status, 503);
        EXPECT_TRUE(reply.error().message.starts_with(c.message)) << reply.error().message;
    }
}

TEST_F(StorageServerTest, FollowsNoRedirectAndNeedsAUsableTimeLimit) {
    script_storage("dirs", {{"redirect", service.url(testing::kApiHost, "/elsewhere")}});
    auto reply = storage_server_request(session(), request_for("GET", "dirs?path=%2F"));
    ASSERT_TRUE(reply);
    // A redirect counts as a reply, so the caller sees the 302 itself. The single journal entry
    // shows that the target was not asked.
    EXPECT_EQ(reply->status(), 302);
    EXPECT_EQ(journal().size(), 1U);

    // A limit of zero is an error while the client is being set up, so it is reported as a network
    // error and not as Unreachable, although the server could be reached.
    const auto unbuilt = storage_server_request(session(), request_for("GET", "dirs?path=%2F", 0ms));
    ASSERT_FALSE(unbuilt);
    EXPECT_EQ(unbuilt.error(), BridgeError::network("Could not create HTTP client: the time limit must be positive"));
}

TEST_F(StorageServerTest, SendsAStreamedBodyWithItsLength) {
    std::string data(10'000, 'z');
    std::size_t sent = 0;
    // Fills at most 4,096 bytes a call, or fewer if the buffer is smaller. With room enough, the
    // 10,000 bytes leave as 4,096, 4,096 and 1,808, and a further call gives 0. The lambda holds
    // data and sent by reference, so both must outlive the request.
    net::ProducedBody body{[&](std::span<char> out) -> std::expected<std::size_t, std::string> {
                               const std::size_t n = std::min<std::size_t>(out.size(), 4096);
                               const std::size_t count = std::min(n, data.size() - sent);
                               std::copy_n(data.data() + sent, count, out.data());
                               sent += count;
                               return count;
                           },
                           std::nullopt};
    auto request = request_for("POST", "files/upload?path=%2Fup.bin");
    request.content_type = "application/octet-stream";
    // The length has to be given beside the body, because the producer hands out pieces and does
    // not state a total. The server must see it as a content-length of 10000.
    request.content_length = data.size();
    request.body = body;
    // The request is moved into the call, so it must not be read again afterwards.
    auto reply = storage_server_request(session(), std::move(request));
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status(), 201);
    const auto headers = journal().back()["headers"];
    EXPECT_EQ(headers["content-length"], "10000");
    EXPECT_EQ(headers["content-type"], "application/octet-stream");
    EXPECT_EQ(service.item_kind(credential, "/up.bin"), "file");
}

TEST_F(StorageServerTest, DeletesFilesAndEmptyFolders) {
    service.seed_file(credential, "/Storage/My Photos/a.jpg", "jpeg");
    EXPECT_EQ(delete_storage_item(session(), "/Storage/My Photos/a.jpg", StorageItemKind::File), DeleteOutcome::Deleted);
    EXPECT_EQ(service.item_kind(credential, "/Storage/My Photos/a.jpg"), std::nullopt);
    // A file goes to the files endpoint with its whole path encoded in the query, so the slashes
    // inside it do not become part of the URL path.
    EXPECT_EQ(journal().back()["url"], "/api/v2/user/files?path=%2FStorage%2FMy%20Photos%2Fa.jpg");

    // Seeding the file also made its folder, which outlives the file and is now empty, so this
    // call deletes something real. Repeating it gives WasMissing, a success value: deleting what
    // is already gone is not an error.
    EXPECT_EQ(delete_storage_item(session(), "/Storage/My Photos", StorageItemKind::Folder), DeleteOutcome::Deleted);
    EXPECT_EQ(service.item_kind(credential, "/Storage/My Photos"), std::nullopt);
    EXPECT_EQ(delete_storage_item(session(), "/Storage/My Photos", StorageItemKind::Folder), DeleteOutcome::WasMissing);
}

TEST_F(StorageServerTest, PassesTheServersRefusalOn) {
    struct Case {
        const char* name;
        nlohmann::json rule;
        BridgeError error;
    };
    const std::string long_text(1000, 'e');
    // A body that is empty or only white space is replaced by a default message, while other text
    // is kept, even HTML, up to 300 characters. The status is kept in each row.
    const Case cases[] = {
        {"forbidden, empty", {{"status", 403}}, BridgeError::storage("Could not delete that item.", 403)},
        {"blank text", {{"status", 409}, {"body", " \n "}}, BridgeError::storage("Could not delete that item.", 409)},
        {"long text", {{"status", 500}, {"body", long_text}}, BridgeError::storage(long_text.substr(0, 300), 500)},
        {"bad gateway", {{"status", 502}, {"body", "<html>Bad Gateway</html>"}},
         BridgeError::storage("<html>Bad Gateway</html>", 502)},
    };
    for (const auto& c : cases) {
        script_storage("files", c.rule);
        const auto result = delete_storage_item(session(), "/Storage/x.jpg", StorageItemKind::File);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
    // Nothing is scripted here: the test service itself refuses the folder because a file is still
    // in it. The item must survive as an error with status 400, not be reported as missing, and
    // only the words "not empty" are looked for in the message.
    service.seed_file(credential, "/Storage/full/a.jpg", "jpeg");
    const auto not_empty = delete_storage_item(session(), "/Storage/full", StorageItemKind::Folder);
    ASSERT_FALSE(not_empty);
    EXPECT_EQ(not_empty.error().status, 400);
    EXPECT_NE(not_empty.error().message.find("not empty"), std::string::npos);
}

}  // namespace
}  // namespace fl::storage
