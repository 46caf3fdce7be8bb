#pragma once
// The tray icon's menu and tooltip as data: what the downloader is doing and how many files
// it fetched this session. The shell turns the model into a native menu.
#include <cstdint>
#include <string>
#include <vector>

namespace fl::app {

struct TrayState {
    std::uint32_t session_count = 0;
    bool watching = false;
    bool signed_in = false;
};

struct TrayMenuItem {
    enum class Kind { Item, Separator };
    Kind kind = Kind::Item;
    std::string id;  // what the menu handler receives
    std::string text;
    bool enabled = true;
};

// "Downloader: …", the session count, a separator, "Stop watching" while watching,
// "Open window…" and "Quit".
std::vector<TrayMenuItem> build_tray_menu(const TrayState& state);

// The tooltip after update_tray_menu ("Ferry Lane Desktop — Active (3 downloaded)").
std::string tray_tooltip(const TrayState& state);

// The tooltip the icon starts with.
inline constexpr std::string_view kInitialTrayTooltip = "Ferry Lane";

}  // namespace fl::app
