/*
 * Connects the tray icon and its popover window to the shell. A left click stores the icon's
 * position, then hides a visible popover or places and shows a hidden one, and a loss of focus can
 * hide it too. Showing on a click and hiding on a blur both first ask app.popover.times, with the
 * current time, whether they may. The two commands refresh the menu and tooltip and bring the main
 * window forward.
 */
#include "app/tray.hpp"

#include "shell/args.hpp"

#include <cstdlib>

namespace fl::app {

namespace {

constexpr std::string_view kTrayId = "main-tray";

std::vector<MonitorFrame> monitor_frames(const shell::Shell& shell) {
    std::vector<MonitorFrame> frames;
    for (const auto& m : shell.monitors())
        frames.push_back({static_cast<double>(m.position.x), static_cast<double>(m.position.y),
                          static_cast<double>(m.size.width), static_cast<double>(m.size.height)});
    return frames;
}

}  // namespace

std::vector<shell::TrayMenuItem> shell_menu(const TrayState& state) {
    std::vector<shell::TrayMenuItem> items;
    for (const auto& item : build_tray_menu(state)) {
        if (item.kind == TrayMenuItem::Kind::Separator) items.push_back({"", "", false});
        else items.push_back({item.id, item.text, item.enabled});
    }
    return items;
}

void place_status_bar(AppContext& app, shell::Window& window, const IconRect& icon) {
    double scale = window.scale_factor();
    // Written as a negation so that NaN is caught along with zero and negative scales.
    if (!(scale > 0)) scale = 1.0;
    const auto point = place_status_bar_window(icon, scale, monitor_frames(*app.shell));
    // The casts cut toward zero: 812.7 becomes 812 and -3.5 becomes -3.
    window.set_position({static_cast<int>(point.x), static_cast<int>(point.y)});
}

// The ids must match those build_tray_menu hands out; any other id does nothing. "stop" only emits
// a request and changes no state here.
void on_tray_menu_event(AppContext& app, const std::string& item_id) {
    auto& shell = *app.shell;
    if (item_id == "show") {
        if (auto main = shell.window("main")) {
            main->show();
            main->focus();
        }
    } else if (item_id == "stop") {
        shell.emit("tray-stop-request", nullptr);
    } else if (item_id == "quit") {
        shell.exit(0);
    }
}

void on_tray_icon_event(AppContext& app, shell::TrayClick click, shell::Rect icon_rect) {
    if (click != shell::TrayClick::Left) return;
    const IconRect icon{static_cast<double>(icon_rect.origin.x), static_cast<double>(icon_rect.origin.y),
                        static_cast<double>(icon_rect.size.width), static_cast<double>(icon_rect.size.height), false};
    {
        // Stored before the early returns below, so the position is current even when this click
        // hides the popover. The lock is released before any window call.
        std::lock_guard lock(app.popover.mutex);
        app.popover.last_tray_icon_rect = icon;
    }
    auto& shell = *app.shell;
    auto window = shell.window("status-bar");
    if (!window) return;
    const auto now = app.now_millis();
    if (window->is_visible()) {
        window->hide();
        app.popover.times.hidden(now);
        return;
    }
    // Being hidden is not enough to be shown: times may refuse at this moment, and the click then
    // ends here.
    if (!app.popover.times.may_show_on_click(now)) return;
    // Placed before it is shown, so that it does not first appear at its old position.
    place_status_bar(app, *window, icon);
    window->show();
    window->focus();
    shell.emit("status-bar-refresh", nullptr);
}

void on_status_bar_window_event(AppContext& app, shell::WindowEvent event) {
    if (event != shell::WindowEvent::FocusLost) return;
    if (!app.popover.times.should_hide_on_blur(app.now_millis())) return;
    if (auto window = app.shell->window("status-bar")) window->hide();
}

void update_tray_menu(AppContext& app, shell::Invocation& call) {
    auto watching = shell::required_arg<bool>(call, "watching");
    if (!watching) return call.responder.fail(watching.error());
    auto count = shell::required_arg<std::uint32_t>(call, "sessionCount");
    if (!count) return call.responder.fail(count.error());
    auto signed_in = shell::required_arg<bool>(call, "signedIn");
    if (!signed_in) return call.responder.fail(signed_in.error());

    // The tray is looked up only after all three arguments have decoded, so a bad call changes
    // neither menu nor tooltip. Both are built from one state and therefore agree.
    auto tray = app.shell->tray(kTrayId);
    if (!tray) return call.responder.fail("Tray icon not found");
    const TrayState state{*count, *watching, *signed_in};
    tray->set_menu(shell_menu(state));
    tray->set_tooltip(tray_tooltip(state));
    call.responder.ok();
}

void focus_main_window(AppContext& app, shell::Invocation& call) {
    auto& shell = *app.shell;
    if (auto popover = shell.window("status-bar")) {
        popover->hide();
        // Recorded whenever the popover window exists, even if it was hidden already.
        app.popover.times.hidden(app.now_millis());
    }
    if (auto main = shell.window("main")) {
        main->unminimize();
        main->show();
        main->focus();
    }
    call.responder.ok();
}

}  // namespace fl::app
