#pragma once
// The tray icon over GtkStatusIcon, which (unlike app indicators) reports the icon's screen
// rectangle with each click, so the status-bar window can be placed under it.
#include "shell/shell.hpp"

namespace fl::shell::gtk {

std::expected<std::shared_ptr<Tray>, std::string> make_status_icon(TrayOptions options);

}  // namespace fl::shell::gtk
