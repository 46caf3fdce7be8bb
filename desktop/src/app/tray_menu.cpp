/*
 * Turns a TrayState into menu rows and a tooltip, without touching the tray itself. In both,
 * watching outranks being signed in, so the signed-in flag matters only while nothing is being
 * watched.
 */
#include "app/tray_menu.hpp"

#include <fmt/format.h>

namespace fl::app {

std::vector<TrayMenuItem> build_tray_menu(const TrayState& state) {
    const char* status = state.watching    ? "Downloader: Active"
                         : state.signed_in ? "Downloader: Stopped"
                                           : "Downloader: Not signed in";
    // A count of 1 reads "1 file downloaded this session", while 0 and 2 read "files". Both text
    // rows are disabled because they only inform.
    std::vector<TrayMenuItem> items{
        {TrayMenuItem::Kind::Item, "tray_status", status, false},
        {TrayMenuItem::Kind::Item, "tray_count",
         fmt::format("{} file{} downloaded this session", state.session_count, state.session_count == 1 ? "" : "s"),
         false},
        {TrayMenuItem::Kind::Separator, {}, {}, false},
    };
    if (state.watching) items.push_back({TrayMenuItem::Kind::Item, "stop", "Stop watching", true});
    items.push_back({TrayMenuItem::Kind::Item, "show", "Open window\u2026", true});
    items.push_back({TrayMenuItem::Kind::Item, "quit", "Quit", true});
    return items;
}

std::string tray_tooltip(const TrayState& state) {
    if (state.watching) return fmt::format("Ferry Lane Desktop \u2014 Active ({} downloaded)", state.session_count);
    if (state.signed_in) return "Ferry Lane Desktop \u2014 Watch stopped";
    return "Ferry Lane Desktop";
}

}  // namespace fl::app
