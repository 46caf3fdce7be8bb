/*
 * Checks when the status-bar popover shows, where it is placed and what hides it. Tray clicks,
 * focus changes, alerts and menu choices go to a fake tray and window inside a started
 * application, and a clock moved by hand lets the timing limits be tested to the millisecond.
 * Showing and hiding both leave times behind that later clicks and blurs are judged by, so the
 * order of steps within a test matters.
 */
#include "app_fixture.hpp"

namespace fl::app::testing {
namespace {

using namespace std::chrono_literals;

struct PopoverTest : AppFixture {
    std::shared_ptr<shell::fake::FakeWindow> bar;
    std::shared_ptr<shell::fake::FakeTray> tray;
    // Spans x from 1420 to 1444, slightly past the 1440-wide monitor set below, so a popover
    // centred under it has to be moved back.
    const shell::Rect icon{{1420, 0}, {24, 24}};

    void SetUp() override {
        AppFixture::SetUp();
        start_app();
        ASSERT_TRUE(started);
        shell->set_monitors({{"one", {0, 0}, {1440, 900}, 1.0, true}});
        bar = shell->fake_window("status-bar");
        tray = shell->fake_tray("main-tray");
        listen("main", "status-bar-refresh");
    }
    void click() {
        tray->click(shell::TrayClick::Left, icon);
        shell->run_pending();
    }
    void choose(const std::string& id) {
        tray->choose(id);
        shell->run_pending();
    }
};

TEST_F(PopoverTest, LeftClickShowsThePopoverUnderTheIcon) {
    tray->click(shell::TrayClick::Right, icon);
    EXPECT_FALSE(bar->is_visible());
    click();
    EXPECT_TRUE(bar->is_visible());
    EXPECT_TRUE(bar->is_focused());
    // Centred under the icon would reach past the right edge: kept 8 px inside.
    EXPECT_EQ(bar->position(), (shell::Point{1440 - 8 - 340, 24 + 6}));
    EXPECT_EQ(events_named("main", "status-bar-refresh").size(), 1U);
    click();
    EXPECT_FALSE(bar->is_visible());
}

TEST_F(PopoverTest, ClickAndBlurTimingRules) {
    click();
    clock.advance(399ms);
    bar->lose_focus();  // the focus shuffle of its own showing
    EXPECT_TRUE(bar->is_visible());
    // Takes focus again so that the next lose_focus is a new blur, now exactly 400 ms after the
    // popover was shown.
    bar->focus();
    clock.advance(1ms);
    bar->lose_focus();
    EXPECT_FALSE(bar->is_visible());

    // Counted from the hide above: 279 ms is still treated as part of the same click, and 280 ms
    // is a new one.
    clock.advance(279ms);
    click();  // the click that caused the blur
    EXPECT_FALSE(bar->is_visible());
    clock.advance(1ms);
    click();
    EXPECT_TRUE(bar->is_visible());
}

TEST_F(PopoverTest, AlertsKeepThePopoverForEightSeconds) {
    listen("main", "status-bar-alert", 2);
    // Both texts are trimmed. The blank title falls back to the application's name, and the body
    // loses its outer spaces.
    ASSERT_TRUE(call("main", "present_status_alert", {{"title", "  "}, {"body", " Uploaded 3 files "}}));
    const std::vector<nlohmann::json> alert = {{{"title", "Ferry Lane"}, {"body", "Uploaded 3 files"}}};
    EXPECT_EQ(events_named("main", "status-bar-alert"), alert);
    EXPECT_TRUE(bar->is_visible());
    // An alert shows the popover without taking focus from whatever the user is doing.
    EXPECT_FALSE(bar->is_focused());
    // No click has placed the icon yet: the primary monitor's top-right corner.
    EXPECT_EQ(bar->position(), (shell::Point{1440 - 340 - 12, 8}));

    // One millisecond short of the eight seconds, so this blur is ignored although it is far
    // beyond the usual 400 ms.
    clock.advance(7999ms);
    bar->focus();
    bar->lose_focus();
    EXPECT_TRUE(bar->is_visible());
    click();  // a click still hides it
    EXPECT_FALSE(bar->is_visible());
}

TEST_F(PopoverTest, EmptyAlertDoesNothing) {
    listen("main", "status-bar-alert", 2);
    // With both texts blank after trimming there is nothing to tell, yet the command still
    // succeeds.
    ASSERT_TRUE(call("main", "present_status_alert", {{"title", " "}, {"body", "\t"}}));
    EXPECT_TRUE(events_named("main", "status-bar-alert").empty());
    EXPECT_FALSE(bar->is_visible());
}

TEST_F(PopoverTest, TrayMenuCommandsAndItems) {
    ASSERT_TRUE(call("main", "update_tray_menu", {{"watching", true}, {"sessionCount", 1}, {"signedIn", true}}));
    const auto& menu = tray->options().menu;
    // Six entries because watching adds the stop item. Index 2 is the separator, which has no id.
    ASSERT_EQ(menu.size(), 6U);
    EXPECT_EQ(menu[1].text, "1 file downloaded this session");
    EXPECT_EQ(menu[3].id, "stop");
    EXPECT_EQ(menu[4].id, "show");
    EXPECT_TRUE(menu[2].id.empty());
    EXPECT_EQ(tray->options().tooltip, "Ferry Lane Desktop \u2014 Active (1 downloaded)");

    listen("main", "tray-stop-request", 3);
    choose("stop");
    EXPECT_EQ(events_named("main", "tray-stop-request").size(), 1U);

    auto main = shell->fake_window("main");
    main->hide();
    choose("show");
    EXPECT_TRUE(main->is_visible());
    // An unknown id is ignored. Checking the exit code here shows that only the later quit choice
    // ends the application.
    choose("elsewhere");
    EXPECT_FALSE(shell->exit_code());
    choose("quit");
    EXPECT_EQ(shell->exit_code(), 0);
}

TEST_F(PopoverTest, FocusMainWindowHidesThePopover) {
    click();
    auto main = shell->fake_window("main");
    main->hide();
    ASSERT_TRUE(call("status-bar", "focus_main_window"));
    EXPECT_FALSE(bar->is_visible());
    EXPECT_TRUE(main->is_visible());
    EXPECT_TRUE(main->is_focused());
    clock.advance(100ms);
    // A hide caused by the command starts the same 280 ms pause as one caused by a blur.
    click();  // within 280 ms of that hide
    EXPECT_FALSE(bar->is_visible());
}

}  // namespace
}  // namespace fl::app::testing
