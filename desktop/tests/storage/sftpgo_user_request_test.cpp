// sftpgo_user_request against the test service: the checks that stop a call before anything
// is sent, and what a sent call hands back.
#include "service_session.hpp"
#include "storage/sftpgo_user_request.hpp"

namespace fl::storage {
namespace {

// Gives an empty string for a call that succeeded, so a request that should have been refused
// shows up as a mismatch with the expected message, and error() is not read on a result that holds
// a value.
template <typename T>
std::string error_text(const std::expected<T, std::string>& result) {
    return result ? std::string{} : result.error();
}

class SftpgoRequestTest : public ServiceSessionTest {
protected:
    // The slash added to the server address makes each request also check that joining it to the
    // endpoint leaves no double slash.
    SftpgoUserRequestArgs args(std::string method, std::string endpoint) const {
        return {service.url(testing::kStorageHost) + "/", std::move(endpoint), std::move(method), credential, {}};
    }
};

TEST_F(SftpgoRequestTest, RefusesBeforeSendingAnything) {
    struct Case {
        const char* name;
        std::string server;  // empty: the test service
        std::string method;
        std::string endpoint;
        std::string error;
    };
    // Path checks have to see through percent-encoding: %2F..%2F, %2e%2E and %0A are refused just
    // like their plain forms. The endpoint " // " is refused because nothing is left once its
    // spaces and slashes are dropped. DELETE is refused on dirs, though the test below uses it on
    // files.
    const Case cases[] = {
        {"plain http", "http://storage.ferrylane.localhost", "GET", "dirs", "Server URL must use HTTPS"},
        {"other domain", "https://storage.example.com", "GET", "dirs", "Server URL host is not allowed"},
        {"ip literal", "https://127.0.0.1", "GET", "dirs", "Server URL host is not allowed"},
        {"put", "", "PUT", "dirs?path=%2F", "Storage method is not allowed"},
        {"delete a folder", "", "DELETE", "dirs?path=%2Fa", "Storage method is not allowed"},
        {"empty", "", "GET", " // ", "Invalid storage path"},
        {"dot dot", "", "GET", "dirs?path=%2F..%2Fx", "Invalid storage path"},
        {"encoded dot dot", "", "GET", "%2e%2E/admin/users", "Invalid storage path"},
        {"scheme", "", "GET", "dirs?u=https://x", "Invalid storage path"},
        {"backslash", "", "GET", "dirs\\x", "Invalid storage path"},
        {"line feed", "", "GET", "dirs%0AHost: x", "Invalid storage path"},
        {"no credentials", "", "GET", "dirs?path=%2F", "Missing storage credentials"},
    };
    for (const auto& c : cases) {
        auto request = args(c.method, c.endpoint);
        if (!c.server.empty()) request.server_url = c.server;
        // This row is picked out by its name, so renaming it would leave a valid key in place and
        // let the request go out.
        if (std::string_view{c.name} == "no credentials") request.api_key = " ";
        EXPECT_EQ(error_text(sftpgo_user_request(request)), c.error) << c.name;
    }
    EXPECT_TRUE(journal().empty());
    // Only the start of the message is compared; the detail after it is left open.
    EXPECT_TRUE(error_text(sftpgo_user_request({"nonsense", "dirs", "GET", credential, {}})).starts_with("Invalid server URL: "));
}

TEST_F(SftpgoRequestTest, SendsTheEndpointUnderTheUserApiAndHandsBackAnyStatus) {
    service.seed_folder(credential, "/a");
    // The leading slashes are dropped before the endpoint is put under /api/v2/user/.
    const auto listing = sftpgo_user_request(args("GET", "///dirs?path=%2F"));
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ((*listing)["status"], 200);
    // The body is handed back as text inside the result, so it needs a parse of its own.
    EXPECT_EQ(nlohmann::json::parse((*listing)["body"].get<std::string>())[0]["name"], "a");
    EXPECT_EQ(journal().back()["url"], "/api/v2/user/dirs?path=%2F");

    // The method is trimmed and its case ignored. A POST without a body still states a content
    // length of 0.
    const auto created = sftpgo_user_request(args("  post ", "dirs?path=%2Fb"));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ((*created)["status"], 201);
    EXPECT_EQ(journal().back()["headers"]["content-length"], "0");
    EXPECT_EQ(service.item_kind(credential, "/b"), "dir");

    // A 404 is a successful call here: the error side is not used for a status the server sent.
    // The exact dump also fixes the key order, status before body, which a plain nlohmann::json
    // object would sort the other way round.
    const auto missing = sftpgo_user_request(args("GET", "dirs?path=%2Fnope"));
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(missing->dump(), R"({"status":404,"body":"{\"error\":\"Directory not found\",\"message\":\"\"}"})");

    service.seed_file(credential, "/c.txt", "c");
    const auto deleted = sftpgo_user_request(args("delete", "files?path=%2Fc.txt"));
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ((*deleted)["status"], 200);
    EXPECT_FALSE(service.item_kind(credential, "/c.txt"));
}

}  // namespace
}  // namespace fl::storage
