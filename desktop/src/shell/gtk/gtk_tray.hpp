#pragma once
// The tray icon over GtkStatusIcon, which (unlike app indicators) reports the icon's screen
// rectangle with each click, so the status-bar window can be placed under it.
#include "shell/shell.hpp"

#include <optional>
#include <string>
#include <vector>

namespace fl::shell::gtk {

std::expected<std::shared_ptr<Tray>, std::string> make_status_icon(TrayOptions options);

// What a tray made by make_status_icon shows now, read back from GTK: its tooltip and its menu
// items' labels, a separator reading as "". None for a tray of another kind.
struct ShownTray {
    std::string tooltip;
    std::vector<std::string> menu;
};
std::optional<ShownTray> shown_tray(const Tray& tray);

}  // namespace fl::shell::gtk
