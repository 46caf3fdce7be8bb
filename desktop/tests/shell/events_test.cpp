#include "fixture.hpp"

#include <thread>

namespace fl::shell {
namespace {

using testing::ShellFixture;

Json listen(fake::FakeShell& shell, const std::string& label, std::uint64_t handler, const std::string& event,
            Json target = nullptr) {
    auto answer = shell.call(label, "event.listen", {{"event", event}, {"handler", handler}, {"target", target}});
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(nullptr);
}

TEST_F(ShellFixture, EventReachesAWindowCreatedLater) {
    open("main");
    open("status-bar");
    listen(*shell, "main", 1, "status-bar-refresh");
    auto stage = open("tether-stage");
    EXPECT_EQ(listen(*shell, "tether-stage", 5, "tether-stage-image"), 5);
    ASSERT_TRUE(shell->call("main", "event.emit", {{"event", "tether-stage-image"}, {"payload", {{"path", "/a.jpg"}}}}));
    ASSERT_TRUE(shell->call("status-bar", "event.emit", {{"event", "status-bar-refresh"}}));
    ASSERT_EQ(stage->events().size(), 1U);
    EXPECT_EQ(stage->events()[0], (Json{{"event", "tether-stage-image"}, {"id", 5}, {"payload", {{"path", "/a.jpg"}}}}));
    ASSERT_EQ(shell->fake_window("main")->events().size(), 1U);
    EXPECT_EQ(shell->fake_window("main")->events()[0]["event"], "status-bar-refresh");
}

TEST_F(ShellFixture, EmitToReachesOneWindowAndTargetedListeners) {
    auto main = open("main");
    auto bar = open("status-bar");
    listen(*shell, "main", 1, "ping");
    listen(*shell, "status-bar", 2, "ping");
    listen(*shell, "main", 3, "ping", "status-bar");  // events addressed to status-bar only
    shell->emit_to("status-bar", "ping", 1);
    shell->run_pending();
    ASSERT_EQ(bar->events().size(), 1U);
    ASSERT_EQ(main->events().size(), 1U);
    EXPECT_EQ(main->events()[0]["id"], 3);
    shell->emit("ping", 2);  // to all: targeted listener 3 is not among them
    shell->run_pending();
    EXPECT_EQ(main->events().size(), 2U);
    EXPECT_EQ(main->events()[1]["id"], 1);
}

TEST_F(ShellFixture, ListenersGoWithTheirPageAndNeverReachRemotePages) {
    auto main = open("main");
    listen(*shell, "main", 1, "ping");
    ASSERT_TRUE(shell->call("main", "event.unlisten", {{"event", "ping"}, {"id", 1}}));
    shell->emit("ping", nullptr);
    shell->run_pending();
    EXPECT_TRUE(main->events().empty());

    listen(*shell, "main", 2, "ping");
    main->load("ferrylane://app/index.html");  // reload: a fresh page has no listeners
    shell->emit("ping", nullptr);
    shell->run_pending();
    EXPECT_TRUE(main->events().empty());

    listen(*shell, "main", 3, "ping");
    main->load("http://127.0.0.1:9/remote.html");
    shell->events().listen("main", 4, "ping", std::nullopt);  // even a stale registration
    shell->emit("ping", nullptr);
    shell->run_pending();
    EXPECT_TRUE(main->events().empty());
}

TEST_F(ShellFixture, EmitFromOtherThreadsArrivesInOrderOnTheMainThread) {
    auto main = open("main");
    listen(*shell, "main", 1, "tick");
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) shell->emit("tick", i);
    });
    worker.join();
    shell->run_pending();
    const auto events = main->events();
    ASSERT_EQ(events.size(), 50U);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(events[static_cast<std::size_t>(i)]["payload"], i);
}

TEST_F(ShellFixture, WindowEventsAndTray) {
    std::vector<WindowEvent> seen;
    WindowOptions options;
    options.label = "status-bar";
    options.visible = false;
    options.on_window_event = [&](WindowEvent e) { seen.push_back(e); };
    ASSERT_TRUE(shell->create_window(options));
    auto bar = shell->fake_window("status-bar");
    bar->show();
    bar->focus();
    bar->lose_focus();
    bar->close();
    EXPECT_EQ(seen, (std::vector<WindowEvent>{WindowEvent::Focused, WindowEvent::FocusLost, WindowEvent::CloseRequested,
                                              WindowEvent::Destroyed}));
    EXPECT_EQ(shell->window("status-bar"), nullptr);
    EXPECT_TRUE(shell->create_window(options));  // the label is free again

    Rect clicked;
    std::string chosen;
    TrayOptions tray;
    tray.id = "main-tray";
    tray.tooltip = "Ferry Lane";
    tray.menu = {{"quit", "Quit Ferry Lane"}};
    tray.on_click = [&](TrayClick, Rect r) { clicked = r; };
    tray.on_menu = [&](const std::string& id) { chosen = id; };
    ASSERT_TRUE(shell->create_tray(tray));
    EXPECT_FALSE(shell->create_tray(tray));
    shell->fake_tray("main-tray")->click(TrayClick::Left, {{1500, 0}, {22, 22}});
    shell->fake_tray("main-tray")->choose("quit");
    EXPECT_EQ(clicked, (Rect{{1500, 0}, {22, 22}}));
    EXPECT_EQ(chosen, "quit");
}

}  // namespace
}  // namespace fl::shell
