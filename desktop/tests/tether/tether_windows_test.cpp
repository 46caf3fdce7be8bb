// The stage and preview windows over the fake shell: the display choice, the window attributes,
// raising an open window instead of building a second, and one closed event per destroy.
#include "config/compiled_config.hpp"
#include "shell/fake/fake_shell.hpp"
#include "tether/tether_windows.hpp"

#include <gtest/gtest.h>

namespace fl::testing {
namespace {

using shell::Monitor;

// Every display gets the same name, so the cases can only tell displays apart by geometry, scale
// and the primary flag.
Monitor display(int x, int y, int width, int height, double scale = 1.0, bool primary = false) {
    return {"D", {x, y}, {width, height}, scale, primary};
}

TEST(StageDisplay, FirstDisplayThatIsNotTheMainWindowsOne) {
    const Monitor left = display(0, 0, 1920, 1080), right = display(1920, 0, 2560, 1440);
    struct Case {
        std::vector<Monitor> displays;
        // The display the main window is on, or nothing when that is not known; in that case the
        // first display in the list is chosen.
        std::optional<Monitor> reference;
        // An index into displays, or nothing when no display is left to choose.
        std::optional<std::size_t> chosen;
    };
    // Differs from left in the name alone. It must still count as the same display, so a list
    // holding just left offers no stage.
    auto renamed = left;
    renamed.name = "other name";
    const std::vector<Case> cases = {
        {{left, right}, left, 1},
        {{right, left}, left, 0},
        {{left}, left, std::nullopt},
        {{left}, renamed, std::nullopt},  // the name is not compared
        {{left, right}, std::nullopt, 0},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tether::choose_stage_display(c.displays, c.reference), c.chosen);
}

TEST(StageDisplay, LogicalFrameDividesByTheScale) {
    // Position and size are both divided: 5120 / 2 = 2560 for x and for the width, 2880 / 2 = 1440
    // for the height.
    EXPECT_EQ(tether::logical_frame(display(5120, 0, 5120, 2880, 2.0)),
              (shell::Rect{{2560, 0}, {2560, 1440}}));
}

struct WindowsFixture : ::testing::Test {
    shell::fake::FakeShell shell{shell::ShellBuilder{},
                                 std::make_shared<const config::CompiledConfig>(config::build_compiled_config({}))};
    void SetUp() override {
        // The second display has scale 2, so the stage is expected at the logical position 2560, 0
        // with size 2560 by 1440, not at the physical numbers.
        shell.set_monitors({display(0, 0, 1920, 1080, 1.0, true), display(5120, 0, 5120, 2880, 2.0)});
        shell::WindowOptions main;
        main.label = "main";
        ASSERT_TRUE(shell.create_window(main));
        // The main window has to listen before a test closes anything, since heard() counts the
        // events that this window received.
        ASSERT_TRUE(shell.call("main", "event.listen", {{"event", "tether-stage-closed"}, {"handler", 1}, {"target", nullptr}}));
        ASSERT_TRUE(shell.call("main", "event.listen", {{"event", "tether-preview-closed"}, {"handler", 2}, {"target", nullptr}}));
    }
    std::size_t heard(const std::string& name) {
        // Queued work runs first, so that a closed event still on its way is counted. The count
        // covers the whole test, not just the time since the last call.
        shell.run_pending();
        std::size_t count = 0;
        for (auto& e : shell.fake_window("main")->events()) count += e["event"] == name;
        return count;
    }
};

TEST_F(WindowsFixture, StageCoversTheOtherDisplayOnceAndAnnouncesItsEnd) {
    ASSERT_TRUE(tether::set_tether_stage(shell, true));
    // The test keeps this pointer, so it can compare it with a later lookup and still ask about
    // the window once it is destroyed.
    auto stage = shell.fake_window("tether-stage");
    ASSERT_TRUE(stage);
    const auto& options = stage->options();
    EXPECT_EQ(options.title, "Ferry Lane Photos");
    EXPECT_EQ(options.position, (shell::Point{2560, 0}));
    EXPECT_EQ(options.inner_size, (shell::Size{2560, 1440}));
    // The index of the second display in the list given by SetUp.
    EXPECT_EQ(options.fullscreen_monitor, 1u);
    EXPECT_FALSE(options.decorations);
    EXPECT_FALSE(options.resizable);
    EXPECT_TRUE(options.always_on_top);
    EXPECT_EQ(options.background, (shell::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(options.start_scripts, std::vector<std::string>{"window.__tetherStage = true;"});

    // Hidden first, so that being visible afterwards shows that the second call brought the
    // existing window back.
    stage->hide();
    ASSERT_TRUE(tether::set_tether_stage(shell, true));
    EXPECT_EQ(shell.fake_window("tether-stage"), stage) << "raised, not built again";
    EXPECT_TRUE(stage->is_visible());

    ASSERT_TRUE(tether::set_tether_stage(shell, false));
    EXPECT_TRUE(stage->destroyed());
    EXPECT_EQ(heard("tether-stage-closed"), 1u);
    ASSERT_TRUE(tether::set_tether_stage(shell, false));
    // Still 1 in total: the first close accounts for it and the second call added none.
    EXPECT_EQ(heard("tether-stage-closed"), 1u) << "closing a closed window says nothing";
}

TEST_F(WindowsFixture, OneDisplayRefusesTheStage) {
    // Replaces the two displays of SetUp, leaving no second one for the stage.
    shell.set_monitors({display(0, 0, 1920, 1080, 1.0, true)});
    const auto refused = tether::set_tether_stage(shell, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Connect a second display to show photos full screen.");
    EXPECT_FALSE(shell.window("tether-stage"));
}

TEST_F(WindowsFixture, PreviewOpensOnceAndAnnouncesTheUsersClose) {
    ASSERT_TRUE(tether::set_tether_preview(shell, true));
    auto preview = shell.fake_window("tether-preview");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->options().title, "Preview");
    EXPECT_EQ(preview->options().inner_size, (shell::Size{1280, 800}));
    EXPECT_EQ(preview->options().min_size, (shell::Size{980, 560}));
    EXPECT_TRUE(preview->options().centred);
    EXPECT_TRUE(preview->options().resizable);
    EXPECT_EQ(preview->options().background, (shell::Rgba{28, 28, 30, 255}));
    ASSERT_TRUE(tether::set_tether_preview(shell, true));
    // The main window and one preview: the second call built nothing.
    EXPECT_EQ(shell.windows().size(), 2u);
    // Closes the window itself without going through set_tether_preview, so the event must come
    // from the window's end and not from that call.
    preview->close();  // the user's close button
    EXPECT_EQ(heard("tether-preview-closed"), 1u);
}

}  // namespace
}  // namespace fl::testing
