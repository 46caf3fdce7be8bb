/*
 * Drives the sign-in popup through a fake window and checks which page loads turn into events for
 * the main window. Most fixture tests open the popup with a command, load a chain of addresses,
 * let the shell run its pending work and then read the recorded events. The result depends on
 * flags kept in app->oauth, so order matters: a recognised page must load before the about:blank
 * page whose fragment carries the payload. Plain tests cover the parsing helpers and the popup
 * commands when no window has been built.
 */
#include "app_fixture.hpp"

#include "app/oauth_payload.hpp"
#include "app/oauth_popup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace fl::app::testing {
namespace {

// Holds one data level of its own. Tests place it under another data key, so a payload reads
// data.data.tokens.accessToken, the deepest shape accepted by the first test below.
const nlohmann::json kTokens = {{"data", {{"tokens", {{"accessToken", "at-1"}}}}}};

// Percent-encodes each byte that isalnum rejects, more than a URL fragment strictly needs. The
// opening of a JSON object, {", becomes %7B%22, so the payload must be decoded before it can be
// parsed.
std::string encoded(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // isalnum is undefined for negative values other than EOF, and a plain char may be
        // negative for bytes above 127. The unsigned value also gives the two hex digits wanted
        // below.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte)) out += c;
        else out += fmt::format("%{:02X}", byte);
    }
    return out;
}

TEST(OAuthCompletion, RecognisesTheShapesOfACompletion) {
    // A null error and an empty access token do not count as completions. Tokens are found at the
    // top or under one or two data levels, and a value that is not an object at any of those
    // levels gives false instead of throwing.
    const std::pair<nlohmann::json, bool> cases[] = {
        {{{"error", "denied"}}, true},
        {{{"error", nullptr}}, false},
        {{{"tokens", {{"accessToken", "t"}}}}, true},
        {{{"tokens", {{"accessToken", ""}}}}, false},
        {{{"data", {{"tokens", {{"accessToken", "t"}}}}}}, true},
        {{{"data", {{"data", {{"tokens", {{"accessToken", "t"}}}}}}}}, true},
        {{{"data", "text"}}, false},
        {{{"data", {{"data", 3}}}}, false},
        {nlohmann::json::array({1}), false},
        {"text", false},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(is_oauth_completion(value), expected) << value;
}

TEST(OAuthQuery, FormValues) {
    // The first of two equal names wins, and a plus sign reads as a space.
    EXPECT_EQ(form_value("error=access+denied&error=second", "error"), "access denied");
    EXPECT_EQ(form_value("a=1&oauth_pending=p%2F1", "oauth_pending"), "p/1");
    // A name with an empty value gives the same answer as a missing name, so callers have one case
    // to handle.
    EXPECT_EQ(form_value("oauth_pending=&x=1", "oauth_pending"), std::nullopt);
    EXPECT_EQ(form_value("", "error"), std::nullopt);
}

// Starts the whole application for each test and keeps the popup it built, so the helpers below
// work on a window wired to the real handlers.
struct OAuthTest : AppFixture {
    std::shared_ptr<shell::fake::FakeWindow> popup;
    void SetUp() override {
        AppFixture::SetUp();
        start_app();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use
        // a null popup after a failed start.
        ASSERT_TRUE(started);
        popup = shell->fake_window("oauth-signin");
        listen("main", "memberstack-oauth-message", 1);
        listen("main", "memberstack-oauth-cancelled", 2);
        listen("main", "sync-oauth-callback", 3);
    }
    // A failed ASSERT_TRUE in a helper returns from the helper alone. The test is marked as
    // failed, but its remaining steps still run.
    void open(const std::string& url = "https://signin.localhost/auth-provider?provider=google") {
        ASSERT_TRUE(call("main", "open_oauth_popup", {{"url", url}}));
    }
    // Runs the work queued by the page load before returning, so a test can check events and flags
    // on the next line.
    void load(const std::string& url) {
        popup->load(url);
        shell->run_pending();
    }
    std::size_t messages() { return events_named("main", "memberstack-oauth-message").size(); }
};

TEST_F(OAuthTest, OpenResetsNavigatesAndShows) {
    open();
    EXPECT_TRUE(popup->is_visible());
    EXPECT_EQ(popup->url(), "https://signin.localhost/auth-provider?provider=google");
    EXPECT_FALSE(app->oauth.payload_forwarded);
    const auto scripts = popup->scripts();
    EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) { return s.find("_ms-") != std::string::npos; }));
    // The address cannot be parsed. Only the fixed prefix is compared, because the rest of the
    // message is the detail of that particular failure.
    auto bad = call("main", "open_oauth_popup", {{"url", "::"}});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Invalid sign-in URL: ")) << bad.error();
}

TEST_F(OAuthTest, FragmentPayloadIsForwardedOnceWithTheServiceOrigin) {
    open();
    load("about:blank");  // the reset page: ignored while resetting
    EXPECT_EQ(messages(), 0U);
    // Reaching a provider's sign-in host is enough to mark the flow as started, even before the
    // service's own page has been seen.
    load("https://accounts.google.localhost/o/oauth2/auth");
    EXPECT_TRUE(app->oauth.login_flow_started);
    load("https://signin.localhost/auth/callback?state=1");
    // The payload names a different origin on purpose. The event must carry the service's origin,
    // whatever the payload says about itself.
    const nlohmann::json payload = {{"data", kTokens}, {"origin", "https://elsewhere.example"}};
    load("about:blank#" + encoded(payload.dump()));
    const auto sent = events_named("main", "memberstack-oauth-message");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0], (nlohmann::json{{"data", kTokens}, {"origin", "https://signin.localhost"}}));
    EXPECT_FALSE(popup->is_visible());

    load("about:blank#" + payload.dump());  // plain JSON works too, but the flow has delivered
    EXPECT_EQ(messages(), 1U);
}

// Covers two ways of having no flow: no popup opened at all, and a popup opened on pages that do
// not start one. The payload is well formed both times, so its shape cannot be the reason it is
// dropped.
TEST_F(OAuthTest, PayloadsOutsideAFlowAreIgnored) {
    const nlohmann::json payload = {{"data", kTokens}, {"origin", "x"}};
    load("about:blank#" + payload.dump());  // nothing recognised since start
    open("https://ferrylane.localhost/start");
    load("https://google.localhost/");  // the provider domain itself is not a sign-in page
    EXPECT_FALSE(app->oauth.login_flow_started);
    load("about:blank#" + payload.dump());
    EXPECT_EQ(messages(), 0U);
}

TEST_F(OAuthTest, EmptyFragmentReadsThePageAfterwards) {
    open();
    load("https://signin.localhost/auth-provider/login");
    // The script's answer is a JSON string whose text is itself JSON, hence the dump wrapped in a
    // second json value. It must be queued before the load, since load also runs the read that
    // uses it.
    popup->answer_next_script(nlohmann::json(nlohmann::json{{"data", kTokens}, {"origin", "o"}}.dump()));
    load("about:blank#");
    EXPECT_EQ(messages(), 1U);
}

TEST_F(OAuthTest, CompletionsFromPagesOfOtherOriginsNeverSignIn) {
    // Complete and correctly encoded, so the page visited just before it is what decides whether
    // it is accepted.
    const std::string forged = "about:blank#" + encoded(nlohmann::json{{"data", kTokens}, {"origin", "x"}}.dump());
    const std::string foreign[] = {"https://evil.example/steal", "https://signin.localhost.evil.example/",
                                   "http://signin.localhost/auth/callback", "https://signin.localhost:8443/"};
    for (const auto& page : foreign) {
        // Opening again gives each address a fresh flow, so one round's result does not rest on
        // the state left by the round before.
        open();
        load("https://signin.localhost/auth-provider/login");  // the flow starts on the service's page
        load(page);                                          // a page reached from it
        load(forged);
        popup->answer_next_script(nlohmann::json(nlohmann::json{{"data", kTokens}, {"origin", "o"}}.dump()));
        load("about:blank#");  // the stand-in opener's capture, read back
        EXPECT_EQ(messages(), 0U) << page;
    }
    // The service's own page, reached again, may still complete.
    load("https://signin.localhost/auth/callback?state=2");
    // The same fragment refused in each round above is now accepted. Recorded events add up over
    // the whole test, so a total of 1 also confirms that the loop delivered none.
    load(forged);
    EXPECT_EQ(messages(), 1U);
}

TEST_F(OAuthTest, UnrecognisedPayloadsAreLoggedWithoutTheirValues) {
    open();
    load("https://signin.localhost/auth/callback?state=1");
    // Valid JSON with neither an error nor tokens, so it is not a completion. Both values contain
    // the word secret, which makes a single search enough to find a leaked value.
    const nlohmann::json stray = {{"refreshToken", "rt-secret-value"}, {"member", {{"id", "m-secret"}}}};
    ::testing::internal::CaptureStderr();
    load("about:blank#" + encoded(stray.dump()));
    // Text that is not JSON has no keys to report, and it must not be echoed to the log either.
    load("about:blank#not-json-rt-secret-value");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    // Key names may be logged. They come out sorted because nlohmann::json keeps object keys in
    // order, so member precedes refreshToken although it was written second.
    EXPECT_NE(log.find("keys: member,refreshToken"), std::string::npos) << log;
    EXPECT_EQ(messages(), 0U);
}

TEST_F(OAuthTest, ProviderCallbackReadIsSkippedWhileResetting) {
    open();
    load("https://signin.localhost/auth/callback?code=1");
    EXPECT_FALSE(app->oauth.popup_resetting);
    // One answer is queued for the two reads below. The skipped read delivers nothing, and the
    // message arrives with the second.
    popup->answer_next_script(nlohmann::json(nlohmann::json{{"data", kTokens}, {"origin", "o"}}.dump()));
    app->oauth.popup_resetting = true;  // a new open began meanwhile
    // The flag is set before the read starts and is still set when it runs, so the read must give
    // up. The test does not advance the clock; run_pending is enough to finish the delayed read.
    start_delayed_read(*app, std::chrono::milliseconds(800), SkipRead::WhileResetting);
    shell->run_pending();
    EXPECT_EQ(messages(), 0U);
    app->oauth.popup_resetting = false;
    start_delayed_read(*app, std::chrono::milliseconds(800), SkipRead::WhileResetting);
    shell->run_pending();
    EXPECT_EQ(messages(), 1U);
}

TEST_F(OAuthTest, SyncCallbackEmitsToMainAndHides) {
    open("https://ferrylane.localhost/connect");
    load("https://app.ferrylane.localhost/sync");  // no pending id and no error: no event
    EXPECT_TRUE(events_named("main", "sync-oauth-callback").empty());
    // The path matches with a trailing slash too, and an error alone is enough to emit the event.
    load("https://app.ferrylane.localhost/sync/?error=denied");
    // Fields absent from the address are sent as null rather than left out, so the receiver gets
    // the same three keys.
    const std::vector<nlohmann::json> callback = {{{"pendingId", nullptr}, {"oauthType", nullptr}, {"error", "denied"}}};
    EXPECT_EQ(events_named("main", "sync-oauth-callback"), callback);
    EXPECT_FALSE(popup->is_visible());
    // A sync callback marks the flow as delivered, just as a forwarded token payload does.
    EXPECT_TRUE(app->oauth.payload_forwarded);
}

TEST_F(OAuthTest, ClosingDuringAFlowCancelsOnce) {
    open();
    ASSERT_TRUE(call("main", "hide_oauth_popup"));
    EXPECT_FALSE(popup->is_visible());
    on_oauth_window_event(*app, shell::WindowEvent::CloseRequested);  // no flow yet: nothing
    EXPECT_TRUE(events_named("main", "memberstack-oauth-cancelled").empty());
    load("https://accounts.google.localhost/signin");
    on_oauth_window_event(*app, shell::WindowEvent::CloseRequested);
    // The second request finds the flow already cancelled, so the count below stays at 1.
    on_oauth_window_event(*app, shell::WindowEvent::CloseRequested);
    EXPECT_EQ(events_named("main", "memberstack-oauth-cancelled").size(), 1U);
    ASSERT_TRUE(call("main", "focus_oauth_popup"));
    EXPECT_TRUE(popup->is_visible());
}

TEST_F(OAuthTest, AClosedPopupIsBuiltAgainAndOpensOnceMore) {
    open();
    load("https://accounts.google.localhost/signin");
    // Closing destroys the window instead of hiding it. The pending work then reports the
    // cancelled flow and builds a new hidden window under the same label.
    popup->close();
    shell->run_pending();
    EXPECT_EQ(events_named("main", "memberstack-oauth-cancelled").size(), 1U);
    auto rebuilt = shell->fake_window("oauth-signin");
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->is_visible());
    // The fixture's helpers act on popup, which would otherwise still point at the closed window.
    popup = rebuilt;
    open("https://signin.localhost/auth-provider?provider=dropbox");
    EXPECT_TRUE(rebuilt->is_visible());
}

TEST(OAuthWindow, FocusBeforeTheWindowExists) {
    fl::testing::ScopedHome home;
    platform::FakeClock clock;
    struct Silent final : SystemPrograms {
        void show_critical_alert(const std::string&) override {}
        void disable_app_nap(std::string_view) override {}
        std::optional<std::vector<std::string>> sound_player() override { return std::nullopt; }
        std::expected<void, std::string> open_url(const std::string&) override { return {}; }
    } programs;
    AsyncRuntime runtime(1, 1);
    AppContext app(clock, programs, runtime, {});
    // This shell has had no windows built in it, which is the state a command meets when it
    // arrives very early in start-up.
    shell::fake::FakeShell shell({}, std::make_shared<const config::CompiledConfig>(config::build_compiled_config({})));
    app.shell = &shell;
    app.events = std::make_shared<ShellEvents>(shell);
    shell::Invocation focus;
    std::optional<std::expected<nlohmann::json, std::string>> answer;
    focus.responder = shell::Responder([&](std::expected<nlohmann::json, std::string> a) { answer = a; });
    focus_oauth_popup(app, focus);
    // Focusing needs a window and fails without one, while hiding below succeeds with null,
    // because nothing is on screen to hide.
    EXPECT_EQ(answer, std::unexpected(std::string{"Sign-in window is not ready."}));
    shell::Invocation hide;
    answer.reset();
    hide.responder = shell::Responder([&](std::expected<nlohmann::json, std::string> a) { answer = a; });
    hide_oauth_popup(app, hide);
    EXPECT_EQ(answer, nlohmann::json(nullptr));
    // Locals are destroyed in reverse order, so shell goes before app, which still holds these
    // events. Detaching first cuts their link to the shell while it exists.
    app.events->detach();
}

}  // namespace
}  // namespace fl::app::testing
