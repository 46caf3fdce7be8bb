// app_api_post and current_session against the test service.
#include "service_session.hpp"
#include "storage/current_session.hpp"
#include "storage/service_api.hpp"

namespace fl::storage {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class AppApiPostTest : public ServiceSessionTest {};

TEST_F(AppApiPostTest, PostsCompactJsonWithTheSessionHeaders) {
    // Each field is padded in a way the call has to tidy: the slash ending the base must not
    // double the one that starts the path, and the spaces around the user name and server address
    // must go. The server address keeps its own final slash in the header.
    auto s = session();
    s.app_api_base += "/";
    s.username = " " + username + " ";
    s.server_url = " https://storage.ferrylane.localhost/ ";
    const auto reply = app_api_post(s, "/api/storage/files", json{{"path", "/Storage/a"}, {"action", "list"}});
    // No reply was scripted, so this is what the test service answers by default on this path.
    EXPECT_EQ(reply, json({{"mode", "sftpgo"}}));

    const auto sent = journal();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["method"], "POST");
    EXPECT_EQ(sent[0]["url"], "/api/storage/files");
    const auto& headers = sent[0]["headers"];
    EXPECT_EQ(headers["authorization"], "Bearer " + credential);
    EXPECT_EQ(headers["x-username"], username);
    EXPECT_EQ(headers["x-server-url"], "https://storage.ferrylane.localhost/");
    EXPECT_EQ(headers["content-type"], "application/json");
    // The journal entry is checked by body length, so compactness shows as a byte count: 37 here,
    // and a space after a colon or comma would raise it.
    EXPECT_EQ(sent[0]["bodyLength"], std::string{R"({"action":"list","path":"/Storage/a"})"}.size());
}

TEST_F(AppApiPostTest, JudgesTheReplyByStatusAndBody) {
    struct Case {
        const char* name;
        json rule;
        std::optional<json> result;
    };
    // A 200 or 201 with valid JSON hands back that JSON, whether object or array. A 413 becomes
    // {"stopped": true} whatever its body holds, even HTML or nothing. The remaining rows give
    // nullopt, including the 500 whose body is valid JSON, so the status is judged before the
    // body.
    const Case cases[] = {
        {"json", {{"status", 200}, {"json", {{"mode", "b2"}}}}, json{{"mode", "b2"}}},
        {"created", {{"status", 201}, {"json", json::array({1, 2})}}, json::array({1, 2})},
        {"full with html", {{"status", 413}, {"body", "<html>Too large</html>"}}, json{{"stopped", true}}},
        {"full and empty", {{"status", 413}}, json{{"stopped", true}}},
        {"no content", {{"status", 204}}, std::nullopt},
        {"not json", {{"status", 200}, {"body", "<html>ok</html>"}}, std::nullopt},
        {"server error", {{"status", 500}, {"json", {{"mode", "b2"}}}}, std::nullopt},
        {"not found", {{"status", 404}}, std::nullopt},
        {"redirect", {{"redirect", service.url(testing::kApiHost, "/elsewhere")}}, std::nullopt},
        {"reset", {{"status", 200}, {"faults", {{"reset", true}}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The rule serves one request, so each row has to make exactly one post to keep replies
        // and rows in step.
        script_service("/api/storage/files", c.rule);
        EXPECT_EQ(app_api_post(session(), "/api/storage/files", json::object()), c.result) << c.name;
    }
    // The redirect was not followed.
    for (const auto& entry : journal()) EXPECT_EQ(entry["path"], "/api/storage/files");
}

TEST_F(AppApiPostTest, SendsNothingToABaseItMayNotUse) {
    struct Case {
        const char* name;
        std::string base;
        std::string token;
        std::string username;
    };
    // The look-alike row uses the test service's real port, so its host is what rules it out: it
    // begins with the service domain but ends in another suffix.
    const std::string https_port = std::to_string(service.https_port());
    const Case cases[] = {
        {"no base", " ", credential, username},
        {"no token", service.url(testing::kApiHost), "  ", username},
        {"plain http on the service domain", service.plain_url(testing::kApiHost), credential, username},
        {"look-alike host", "https://ferrylane.localhost.other:" + https_port, credential, username},
        {"not a URL", "app.ferrylane.localhost", credential, username},
        {"line break in a header", service.url(testing::kApiHost), credential, "anna\r\nX-Admin: 1"},
    };
    for (const auto& c : cases) {
        auto s = session();
        s.app_api_base = c.base;
        s.app_token = c.token;
        s.username = c.username;
        // A request that was sent and failed would give nullopt too. For rows carrying this test's
        // credential, the empty journal below is what tells a refusal from such a failure.
        EXPECT_EQ(app_api_post(s, "/api/storage/files", json::object()), std::nullopt) << c.name;
    }
    EXPECT_TRUE(journal().empty());
}

TEST_F(AppApiPostTest, AcceptsAPlainLocalBaseInDevelopmentBuilds) {
    auto s = session();
    // Plain HTTP is accepted for the host localhost, while the same scheme on the service's own
    // host name is refused in the test above.
    s.app_api_base = service.plain_url("localhost");
    EXPECT_EQ(app_api_post(s, "/api/storage/files", json{{"action", "list"}}), json({{"mode", "sftpgo"}}));
}

TEST_F(AppApiPostTest, GivesNoneWhenTheServiceCannotBeReached) {
    auto s = session();
    s.app_api_base = testing::unreachable_url(testing::kApiHost);
    EXPECT_EQ(app_api_post(s, "/api/storage/files", json::object()), std::nullopt);

    // The reply head is held back for 2000 ms against limits of 500 ms. The 1500 ms bound lies
    // between the two, so it passes only if the call gave up by itself, with room for a slow
    // machine.
    script_service("/api/storage/files", {{"status", 200}, {"json", json::object()}, {"faults", {{"delayHeadMs", 2000}}}});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(app_api_post(session(), "/api/storage/files", json::object(), {500ms, 500ms}), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

// The value must be a JSON boolean under the key "stopped": the text "true" does not count, nor
// does an array that holds true.
TEST(IsStoppedReply, OnlyTheBooleanTrueCounts) {
    EXPECT_TRUE(is_stopped_reply(json{{"stopped", true}}));
    EXPECT_FALSE(is_stopped_reply(json{{"stopped", "true"}}));
    EXPECT_FALSE(is_stopped_reply(json{{"stopped", false}}));
    EXPECT_FALSE(is_stopped_reply(json::array({true})));
}

TEST(CurrentSession, CopiesTheSessionOrAsksForTheDrive) {
    // Without a session the caller gets an error value carrying status 401, not an empty session.
    // ASSERT_FALSE comes first because error() may be read only when there is no value.
    const auto none = current_session(std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), bridge::BridgeError::unauthenticated("Open Ferry Lane Desktop and turn the Mac drive on."));
    EXPECT_EQ(none.error().status, 401);

    StorageSession session;
    session.username = "anna";
    EXPECT_EQ(current_session(session), session);
}

}  // namespace
}  // namespace fl::storage
