/*
 * Starts the application on a fake shell and checks what start-up leaves behind: windows, a tray,
 * shared state records and calls to outside programs, which are read back from a log. Failure
 * cases show which problems stop the start with an alert and exit code 1, and which are ignored.
 * Other tests cover the release of the tether record with the shell and the escaping of alert
 * text.
 */
#include "app_fixture.hpp"

#include "storage/heartbeat.hpp"
#include "tether/tether_state.hpp"

#include <sys/wait.h>
#include <unistd.h>

namespace fl::app::testing {
namespace {

using SetupTest = AppFixture;

TEST_F(SetupTest, BuildsThreeWindowsAndTheTray) {
    start_app();
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(exits.empty());

    auto main = shell->fake_window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->options().title, "Ferry Lane Desktop");
    EXPECT_EQ(main->options().inner_size, (shell::Size{960, 720}));
    EXPECT_EQ(main->options().min_size, (shell::Size{720, 520}));
    EXPECT_TRUE(main->is_visible());
    // Checked before the next line calls it. Requests for new windows are answered by this
    // callback, and an outside address must be denied.
    ASSERT_TRUE(main->options().on_new_window);
    EXPECT_EQ(main->options().on_new_window("https://elsewhere.example/"), shell::NewWindowAnswer::Deny);

    auto bar = shell->fake_window("status-bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->options().title, "Ferry Lane");
    EXPECT_EQ(bar->options().inner_size, (shell::Size{340, 520}));
    EXPECT_FALSE(bar->options().min_size);
    EXPECT_FALSE(bar->is_visible());
    EXPECT_FALSE(bar->options().focused);
    EXPECT_FALSE(bar->options().resizable);
    EXPECT_FALSE(bar->options().decorations);
    EXPECT_TRUE(bar->options().always_on_top);
    EXPECT_EQ(bar->options().start_scripts, std::vector<std::string>{"window.__statusBar = true;"});

    auto popup = shell->fake_window("oauth-signin");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->options().address, "about:blank");
    EXPECT_EQ(popup->options().title, "Sign in");
    EXPECT_EQ(popup->options().inner_size, (shell::Size{520, 640}));
    EXPECT_EQ(popup->options().min_size, (shell::Size{400, 520}));
    EXPECT_FALSE(popup->is_visible());
    EXPECT_TRUE(popup->options().centred);
    EXPECT_EQ(popup->options().user_agent->size(), 117U);
    ASSERT_EQ(popup->options().start_scripts.size(), 1U);
    // The quotes are part of the search: the service origin must stand in the script as a complete
    // string literal.
    EXPECT_NE(popup->options().start_scripts[0].find("\"https://signin.localhost\""), std::string::npos);

    for (const auto& w : {main, bar, popup}) EXPECT_EQ(w->options().background, (shell::Rgba{255, 255, 255, 255}));

    auto tray = shell->fake_tray("main-tray");
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->options().tooltip, "Ferry Lane");
    EXPECT_TRUE(tray->options().template_image);
    EXPECT_FALSE(tray->options().menu_on_left_click);
    // Nobody is signed in and nothing is being watched, so the stop item is absent and the menu
    // has five entries, not six.
    ASSERT_EQ(tray->options().menu.size(), 5U);
    EXPECT_EQ(tray->options().menu[0].text, "Downloader: Not signed in");

    // Start-up must have placed these records in the shell's state, where other code looks them up
    // by type.
    EXPECT_TRUE(shell->state().get<storage::WatchHeartbeatState>());
    EXPECT_TRUE(shell->state().get<storage::UploadPulseState>());
    EXPECT_TRUE(shell->state().get<storage::StayAwake>());
    EXPECT_TRUE(shell->state().get<tether::TetherState>());

    // App napping is turned off for the bundle before any window is built.
    EXPECT_EQ(fakebin_calls(fakebin_log),
              (std::vector<std::vector<std::string>>{
                  {"defaults", "write", "com.ferrylane.desktop", "NSAppSleepDisabled", "-bool", "YES"}}));
}

// The fourth record starts empty, and the shell's clean-up stops a session running in it.
TEST_F(SetupTest, TheTetherRecordIsReleasedWithTheShell) {
    start_app();
    auto handle = shell->state().get<tether::TetherState>();
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->session.with([](auto& s) { return s.has_value(); }));
    EXPECT_EQ(handle->camera_state.copy(), "");
    EXPECT_EQ(handle->received_count.load(), 0U);

    // A second owner keeps the record alive after the shell is gone. The session must therefore be
    // ended by explicit clean-up, not by the record's destructor.
    const auto kept = handle->shared_from_this();  // as the tether tasks hold it
    tether::TetherSession session;
    // Taken before the session is moved into the record. It still sees the stop request
    // afterwards, which is how the test observes the clean-up.
    const auto stop = session.stop.receiver();
    handle->session.set(std::move(session));
    handle.reset();
    // app outlives the shell here, so its events must let go of the shell before the shell is
    // destroyed.
    app->events->detach();
    shell.reset();
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_FALSE(kept->session.with([](auto& s) { return s.has_value(); }));
}

TEST_F(SetupTest, DefaultsFailingChangesNothing) {
    ::setenv("FL_FAKEBIN_STATUS", "3", 1);
    // The failing status is set around start-up alone, so it cannot reach later tests in this
    // process.
    start_app();
    ::unsetenv("FL_FAKEBIN_STATUS");
    EXPECT_TRUE(started);
    EXPECT_TRUE(shell->fake_window("main"));
}

TEST_F(SetupTest, LockHeldElsewhereAlertsAndExitsWithOne) {
    // Another copy holds the lock: a child process takes it and waits for us to let go.
    int to_child[2];
    // One pipe becomes the child's input and the other its output. Closing the parent's write end
    // of to_child at the end of the test lets the child finish, so waitpid can return.
    int from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t child = ::fork();
    // The child replaces itself at once. If execl fails, _exit ends it without running the
    // parent's exit handlers or carrying on as a second test runner.
    if (child == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ::execl(FL_LOCK_PROBE, FL_LOCK_PROBE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    char ready[64] = {};
    // Blocks until the child reports that it holds the lock, so start_app cannot win a race for
    // it. If the child dies first, read returns 0 and the test fails instead of hanging, because
    // the parent has closed its own write end.
    ASSERT_GT(::read(from_child[0], ready, sizeof ready), 0);

    start_app();
    EXPECT_FALSE(started);
    EXPECT_EQ(exits, std::vector<int>{1});
    EXPECT_FALSE(shell->fake_window("main"));
    EXPECT_FALSE(shell->fake_tray("main-tray"));
    const auto calls = fakebin_calls(fakebin_log);
    // The alert is the single outside call, so the lock is checked before the defaults command
    // that a normal start runs.
    ASSERT_EQ(calls.size(), 1U);
    ASSERT_EQ(calls[0].size(), 3U);
    EXPECT_EQ(calls[0][0], "osascript");
    EXPECT_EQ(calls[0][1], "-e");
    // The wording between prefix and suffix depends on the lock failure, so only the AppleScript
    // around it is fixed.
    EXPECT_TRUE(calls[0][2].starts_with("display alert \"Ferry Lane Desktop\" message \"")) << calls[0][2];
    EXPECT_TRUE(calls[0][2].ends_with("\" as critical"));

    ::close(to_child[1]);
    ::close(from_child[0]);
    ::waitpid(child, nullptr, 0);
}

TEST_F(SetupTest, MissingHomeIsTheAlertText) {
    ::unsetenv("HOME");
    start_app();
    EXPECT_EQ(exits, std::vector<int>{1});
    const auto calls = fakebin_calls(fakebin_log);
    ASSERT_EQ(calls.size(), 1U);
    // Here the error text is known, so the whole command can be compared.
    EXPECT_EQ(calls[0][2], "display alert \"Ferry Lane Desktop\" message \"HOME is not set\" as critical");
}

TEST(CriticalAlert, QuotesAndBackslashesStayLiteral) {
    // The last case has both special characters: backslash and quote, two characters, become four.
    // Escaping quotes first and backslashes in a second pass would double the added backslash and
    // give five.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\\b", "a\\\\b"},
        {"\\\"", "\\\\\\\""},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(applescript_escaped(text), escaped) << text;
    EXPECT_EQ(osascript_command().argv, std::vector<std::string>{"osascript"});
}

}  // namespace
}  // namespace fl::app::testing
