// sftpgo_json_request against the test service: what is refused before anything is sent, and
// how any answer comes back.
#include "shares/sftpgo_json_request.hpp"
#include "storage/service_session.hpp"

namespace fl::shares {
namespace {

template <typename T>
std::string error_text(const std::expected<T, std::string>& result) {
    return result ? std::string{} : result.error();
}

class ShareRequestTest : public storage::ServiceSessionTest {
protected:
    SftpgoJsonRequestArgs args(std::string method, std::string endpoint, std::optional<std::string> body = {}) const {
        return {service.url(fl::testing::kStorageHost) + "/", std::move(endpoint), std::move(method), credential, {}, std::move(body)};
    }
};

TEST_F(ShareRequestTest, RefusesBeforeSendingAnything) {
    struct Case {
        const char* name;
        SftpgoJsonRequestArgs args;
        std::string error;
    };
    auto with_server = [&](std::string server) {
        auto a = args("GET", "shares");
        a.server_url = std::move(server);
        return a;
    };
    auto without_credentials = args("GET", "shares");
    without_credentials.api_key = "  ";
    without_credentials.access_token = std::nullopt;
    const Case cases[] = {
        {"http", with_server("http://storage.ferrylane.localhost"), "Server URL must use HTTPS"},
        {"other host", with_server("https://storage.example.com"), "Server URL host is not allowed"},
        {"dot dot", args("DELETE", "shares/../files?path=%2Fa"), "Invalid share request"},
        {"encoded dot dot", args("DELETE", "shares/%2e%2E/files?path=%2Fa"), "Invalid share request"},
        {"encoded slash", args("GET", "shares%2F"), "Invalid share request"},
        {"another word", args("GET", "sharesX"), "Invalid share request"},
        {"singular", args("GET", "share"), "Invalid share request"},
        {"deeper", args("GET", "user/shares"), "Invalid share request"},
        {"full url", args("GET", "https://storage.ferrylane.localhost/api/v2/user/shares"), "Invalid share request"},
        {"empty", args("GET", "  "), "Invalid share request"},
        {"line feed", args("GET", "shares\nHost: x"), "Invalid share request"},
        {"encoded line feed", args("GET", "shares/%0d%0aX: y"), "Invalid share request"},
        {"backslash", args("GET", "shares\\x"), "Invalid share request"},
        {"put", args("PUT", "shares/abc"), "Share method is not allowed"},
        {"patch", args("patch", "shares/abc"), "Share method is not allowed"},
        {"too large", args("POST", "shares", std::string(kShareBodyLimit + 1, 'x')), "Share request is too large"},
        {"no credential", without_credentials, "Storage credentials are missing. Sign out and sign in again."},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(sftpgo_json_request(c.args)), c.error) << c.name;
    EXPECT_TRUE(journal().empty()) << journal().dump();
    EXPECT_TRUE(error_text(sftpgo_json_request(with_server("nonsense"))).starts_with("Invalid server URL: "));
}

TEST_F(ShareRequestTest, SendsEachMethodAsTheServerExpects) {
    const auto created = sftpgo_json_request(args(" post ", " /shares", R"({"name":"a","paths":["/a"],"scope":1})"));
    ASSERT_TRUE(created) << created.error();
    const std::string id = (*created)["objectId"];
    EXPECT_EQ((*created)["status"], 201);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ((*created)["location"], "/api/v2/user/shares/" + id);
    EXPECT_EQ(created->dump().substr(0, 20), R"({"status":201,"body")");
    const auto posted = journal().back();
    EXPECT_EQ(posted["url"], "/api/v2/user/shares");
    EXPECT_EQ(posted["headers"]["content-type"], "application/json");

    const auto listed = sftpgo_json_request(args("GET", "shares?limit=500&order=DESC"));
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(nlohmann::json::parse((*listed)["body"].get<std::string>())[0]["name"], "a");
    EXPECT_EQ(journal().back()["url"], "/api/v2/user/shares?limit=500&order=DESC");
    EXPECT_EQ(journal().back()["bodyLength"], 0);

    const auto deleted = sftpgo_json_request(args("delete", "shares/" + id));
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ((*deleted)["status"], 200);
    EXPECT_FALSE(journal().back()["headers"].contains("content-type"));
}

TEST_F(ShareRequestTest, SendsABodyOfExactlyTheLimit) {
    script_storage("shares", {{"status", 400}, {"json", {{"error", "Invalid share"}}}});
    const auto answer = sftpgo_json_request(args("POST", "shares", std::string(kShareBodyLimit, ' ')));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(journal().back()["bodyLength"], kShareBodyLimit);
    EXPECT_EQ(answer->dump(), R"({"status":400,"body":"{\"error\":\"Invalid share\"}","objectId":"","location":""})");
}

TEST_F(ShareRequestTest, HandsBackAnyAnswerAsItCame) {
    struct Case {
        const char* name;
        nlohmann::json reply;
        nlohmann::ordered_json answer;
    };
    const Case cases[] = {
        {"created, header in another case",
         {{"status", 201}, {"headers", {{"X-Object-Id", " 7f "}}}, {"body", ""}},
         {{"status", 201}, {"body", ""}, {"objectId", "7f"}, {"location", ""}}},
        {"redirect not followed",
         {{"redirect", "https://storage.ferrylane.localhost/elsewhere"}},
         {{"status", 302}, {"body", ""}, {"objectId", ""}, {"location", "https://storage.ferrylane.localhost/elsewhere"}}},
        {"latin-1 body",
         {{"status", 200}, {"headers", {{"content-type", "text/plain; charset=ISO-8859-1"}}}, {"bodyBase64", "Y2Fm6Q=="}},
         {{"status", 200}, {"body", "caf\xc3\xa9"}, {"objectId", ""}, {"location", ""}}},
        {"undecodable body",
         {{"status", 500}, {"headers", {{"content-type", "text/plain"}}}, {"bodyBase64", "Y2Fm6Q=="}},
         {{"status", 500}, {"body", ""}, {"objectId", ""}, {"location", ""}}},
        {"header with a byte above 126",
         {{"status", 201}, {"headers", {{"x-object-id", "caf\xc3\xa9"}, {"location", "/ok"}}}, {"body", "{}"}},
         {{"status", 201}, {"body", "{}"}, {"objectId", ""}, {"location", "/ok"}}},
    };
    for (const auto& c : cases) {
        script_storage("shares", c.reply);
        const auto answer = sftpgo_json_request(args("GET", "shares"));
        ASSERT_TRUE(answer) << c.name << ": " << answer.error();
        EXPECT_EQ(*answer, c.answer) << c.name;
    }
    EXPECT_EQ(journal().size(), 5U);
}

}  // namespace
}  // namespace fl::shares
