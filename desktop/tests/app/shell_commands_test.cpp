/*
 * Checks the commands that reach outside the application: opening a link, playing a sound and
 * relaunching after an update. Programs started by them append to a log a little later, so the
 * tests poll that log for a limited time before comparing it. Link checking is also tested alone,
 * as a function of the address and the permitted domain.
 */
#include "app_fixture.hpp"

#include "app/shell_commands.hpp"

#include <sys/wait.h>

namespace fl::app::testing {
namespace {

TEST(ServiceLink, OnlyHttpsLinksOfTheServiceDomain) {
    // Outer spaces are trimmed, while port, query and fragment are kept. The scheme is judged
    // before the host, so a file address gets the HTTPS message. A host must be the domain itself
    // or end in a dot followed by it; sharing its first or last letters is not enough.
    const std::pair<std::string, std::expected<std::string, std::string>> cases[] = {
        {" https://ferrylane.localhost/help ", "https://ferrylane.localhost/help"},
        {"https://app.ferrylane.localhost:8443/a?b=c#d", "https://app.ferrylane.localhost:8443/a?b=c#d"},
        {"http://ferrylane.localhost/", std::unexpected("Only HTTPS links are allowed")},
        {"https://evilferrylane.localhost/", std::unexpected("URL host is not allowed")},
        {"https://ferrylane.localhost.example/", std::unexpected("URL host is not allowed")},
        {"file:///etc/passwd", std::unexpected("Only HTTPS links are allowed")},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(checked_service_link(url, "ferrylane.localhost"), expected) << url;
    auto invalid = checked_service_link("not a url", "ferrylane.localhost");
    ASSERT_FALSE(invalid);
    // Text that is not an address fails before either rule applies, and only the fixed prefix of
    // its message is compared.
    EXPECT_TRUE(invalid.error().starts_with("Invalid URL: ")) << invalid.error();
}

using ShellCommandsTest = AppFixture;

TEST_F(ShellCommandsTest, OpenExternalUrlHandsTheLinkToTheOpener) {
    start_app();
    EXPECT_EQ(call("main", "open_external_url", {{"url", "http://ferrylane.localhost/"}}),
              std::unexpected(std::string{"Only HTTPS links are allowed"}));
    ASSERT_TRUE(call("main", "open_external_url", {{"url", "https://sub.ferrylane.localhost/help?topic=a"}}));
    // The opener starts without being waited for.
    for (int i = 0; i < 200 && fakebin_calls(fakebin_log).size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above ends after 200 tries of 10 ms, about two seconds, so a missing call shows up
    // in the size check rather than as a hang.
    const auto calls = fakebin_calls(fakebin_log);
    // An exact count also shows that the refused http link started nothing.
    ASSERT_EQ(calls.size(), 2U);  // defaults at start-up, then open
    EXPECT_EQ(calls[1], (std::vector<std::string>{"open", "https://sub.ferrylane.localhost/help?topic=a"}));
}

TEST_F(ShellCommandsTest, NoSoundFileNoPlayer) {
    // The macOS sound file does not exist here: the player is never started.
    start_app();
    // Start-up itself logs a call, so the comparison needs this earlier copy rather than an empty
    // log.
    const auto before = fakebin_calls(fakebin_log);
    ASSERT_TRUE(call("main", "play_notification_sound"));
    // A player is started detached and records its call a moment later: allow it that time.
    for (int i = 0; i < 50 && fakebin_calls(fakebin_log).size() == before.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A passing run uses the whole wait of 50 times 20 ms, one second, because no new call comes
    // to end it early.
    EXPECT_EQ(fakebin_calls(fakebin_log), before);
}

TEST_F(ShellCommandsTest, OverlappingSoundsAreDropped) {
    struct ScriptedSound final : SystemPrograms {
        void show_critical_alert(const std::string&) override {}
        void disable_app_nap(std::string_view) override {}
        // Names a player directly, so the test does not depend on a sound file being present.
        std::optional<std::vector<std::string>> sound_player() override { return std::vector<std::string>{"afplay", "/sound.aiff"}; }
        std::expected<void, std::string> open_url(const std::string&) override { return {}; }
    } sound;
    // A separate context has its own sound state, and as start_app is not called here, the log
    // holds nothing but player calls.
    AppContext context(clock, sound, *runtime, app->hosts);
    ::setenv("FL_FAKEBIN_SLEEP", "0.3", 1);
    shell::Invocation first;
    play_notification_sound(context, first);
    shell::Invocation second;
    // Asked for while the first player is still sleeping, so it is dropped, not queued for later.
    play_notification_sound(context, second);
    ::unsetenv("FL_FAKEBIN_SLEEP");
    for (int i = 0; i < 100 && fakebin_calls(fakebin_log).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Longer than the player's 0.3 s sleep, so the third request finds no sound playing.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first player has ended
    shell::Invocation third;
    play_notification_sound(context, third);
    for (int i = 0; i < 100 && fakebin_calls(fakebin_log).size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Three requests give two calls: the first and the third.
    EXPECT_EQ(fakebin_calls(fakebin_log),
              (std::vector<std::vector<std::string>>{{"afplay", "/sound.aiff"}, {"afplay", "/sound.aiff"}}));
    // The player's process id is shared state, read under its mutex. Waiting for that process
    // collects it before the test ends.
    std::lock_guard lock(context.sound.mutex);
    if (context.sound.pid) ::waitpid(*context.sound.pid, nullptr, 0);
}

TEST_F(ShellCommandsTest, RelaunchReleasesTheLockAndStartsTheCapturedExecutable) {
    start_app();
    // Points the relaunch at a recording program, which logs its own name, so the test can see it
    // start without launching the application.
    app->executable = std::string{FL_FAKEBIN} + "/record";
    shell::Invocation relaunch;
    bool answered = false;
    relaunch.responder = shell::Responder([&](auto) { answered = true; });
    relaunch_after_update(*app, relaunch);
    EXPECT_EQ(shell->exit_code(), 0);
    // The application is exiting, so the caller gets no answer. A reply would reach a page that is
    // about to go away.
    EXPECT_FALSE(answered);
    // The lock is free again: this process can take it once more.
    EXPECT_TRUE(acquire_companion_lock());
    // Two calls are expected, the defaults call from start-up and the relaunched program, so the
    // last entry is the one to compare.
    for (int i = 0; i < 200 && fakebin_calls(fakebin_log).size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fakebin_calls(fakebin_log).back(), std::vector<std::string>{"record"});
}

}  // namespace
}  // namespace fl::app::testing
