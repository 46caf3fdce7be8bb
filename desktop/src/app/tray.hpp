#pragma once
// The tray icon's handlers, the status-bar popover's window handler and the two tray commands.
// Every handler runs on the main thread; window, monitor and tray failures are dropped.
#include "app/app_context.hpp"
#include "app/tray_menu.hpp"
#include "shell/invocation.hpp"

#include <expected>
#include <string>
#include <vector>

namespace fl::app {

// The menu model as the shell's tray takes it (a separator has no id).
std::vector<shell::TrayMenuItem> shell_menu(const TrayState& state);

void on_tray_menu_event(AppContext& app, const std::string& item_id);
void on_tray_icon_event(AppContext& app, shell::TrayClick click, shell::Rect icon_rect);
void on_status_bar_window_event(AppContext& app, shell::WindowEvent event);

// Moves the status-bar window under the icon (physical pixels).
void place_status_bar(AppContext& app, shell::Window& window, const IconRect& icon);

// The commands.
void update_tray_menu(AppContext& app, shell::Invocation& call);
void focus_main_window(AppContext& app, shell::Invocation& call);

}  // namespace fl::app
