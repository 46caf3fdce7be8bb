#include "app/popover.hpp"
#include "app/tray_menu.hpp"

#include <gtest/gtest.h>

namespace fl::app {
namespace {

std::vector<std::string> texts(const std::vector<TrayMenuItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.kind == TrayMenuItem::Kind::Separator ? "-" : item.text);
    return result;
}

TEST(TrayMenu, ItemsFollowTheDownloaderState) {
    EXPECT_EQ(texts(build_tray_menu({1, true, true})),
              (std::vector<std::string>{"Downloader: Active", "1 file downloaded this session", "-", "Stop watching",
                                        "Open window\u2026", "Quit"}));
    EXPECT_EQ(texts(build_tray_menu({0, false, true})),
              (std::vector<std::string>{"Downloader: Stopped", "0 files downloaded this session", "-",
                                        "Open window\u2026", "Quit"}));
    EXPECT_EQ(build_tray_menu({}).front().text, "Downloader: Not signed in");
    const auto items = build_tray_menu({2, true, false});
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[3].id, "stop");
    EXPECT_TRUE(items[3].enabled);
}

TEST(TrayMenu, Tooltip) {
    EXPECT_EQ(tray_tooltip({3, true, true}), "Ferry Lane Desktop \u2014 Active (3 downloaded)");
    EXPECT_EQ(tray_tooltip({3, false, true}), "Ferry Lane Desktop \u2014 Watch stopped");
    EXPECT_EQ(tray_tooltip({}), "Ferry Lane Desktop");
}

TEST(PopoverPlacement, CentredUnderTheIconAndKeptOnScreen) {
    const std::vector<MonitorFrame> screen{{0, 0, 1920, 1080}};
    struct Case {
        IconRect icon;
        double scale;
        PhysicalPoint at;
    };
    const Case cases[] = {
        {{1000, 0, 24, 24, false}, 1.0, {842, 30}},          // centred, 6 px below
        {{1900, 0, 24, 24, false}, 1.0, {1572, 30}},         // right edge: 8 px inside
        {{2, 0, 24, 24, false}, 1.0, {8, 30}},               // left edge
        {{1000, 1050, 24, 24, false}, 1.0, {842, 524}},      // bottom: opens upwards
        // At 2x the popover is 1,040 px tall: it cannot fit below, and upwards it stops 8 px
        // below the monitor's top. A logical icon is scaled to the same physical place.
        {{1000, 100, 24, 24, false}, 2.0, {672, 8}},
        {{500, 50, 12, 12, true}, 2.0, {672, 8}},
    };
    for (const auto& c : cases) {
        const auto at = place_status_bar_window(c.icon, c.scale, screen);
        EXPECT_EQ(at.x, c.at.x) << c.icon.x << "," << c.icon.y;
        EXPECT_EQ(at.y, c.at.y) << c.icon.x << "," << c.icon.y;
    }
    // No monitor holds the icon: the proposal stands.
    EXPECT_EQ(place_status_bar_window({5000, 0, 24, 24, false}, 1.0, screen), (PhysicalPoint{4842, 30}));
}

TEST(PopoverPlacement, AlertCorner) {
    EXPECT_EQ(alert_corner_position({0, 0, 1920, 1080}, 1.0), (PhysicalPoint{1568, 8}));
}

TEST(PopoverTimes, ClickAndBlurGraceWindows) {
    PopoverTimes times;
    const std::uint64_t t0 = 1'000'000;
    ASSERT_TRUE(times.may_show_on_click(t0));
    EXPECT_FALSE(times.should_hide_on_blur(t0 + 399));  // too soon after showing
    EXPECT_TRUE(times.should_hide_on_blur(t0 + 400));
    EXPECT_FALSE(times.may_show_on_click(t0 + 400 + 279));  // the click that caused the blur
    EXPECT_TRUE(times.may_show_on_click(t0 + 400 + 280));
}

TEST(PopoverTimes, AlertsIgnoreBlursForEightSeconds) {
    PopoverTimes times;
    const std::uint64_t t0 = 5'000'000;
    times.shown_by_alert(t0);
    EXPECT_FALSE(times.should_hide_on_blur(t0 + 7999));
    EXPECT_TRUE(times.should_hide_on_blur(t0 + 8000));
    times.shown_by_alert(std::numeric_limits<std::uint64_t>::max() - 10);  // saturates, no wrap
    EXPECT_FALSE(times.should_hide_on_blur(std::numeric_limits<std::uint64_t>::max() - 1));
}

}  // namespace
}  // namespace fl::app
