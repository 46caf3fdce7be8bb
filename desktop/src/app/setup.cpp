/*
 * Describes the main window, the status-bar window and the tray icon as option values, and
 * performs the start-up that creates them. setup_app takes the lock first, then stores the shell
 * in the context and registers the shared records, and creates the windows and the tray last,
 * because their handlers work on that same context. The handlers hold the context by reference, so
 * it must outlive the shell. The first failure ends the setup and is returned as text.
 */
#include "app/setup.hpp"

#include "app/companion_lock.hpp"
#include "app/dispatcher.hpp"
#include "app/finder_drive.hpp"
#include "app/oauth_popup.hpp"
#include "app/transfer_commands.hpp"
#include "app/tray.hpp"
#include "tether/tether_state.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

namespace fl::app {

shell::WindowOptions main_window_options() {
    shell::WindowOptions options;
    options.label = "main";
    options.address = "index.html";
    options.title = "Ferry Lane Desktop";
    options.inner_size = {960, 720};
    options.min_size = shell::Size{720, 520};
    options.visible = true;
    options.resizable = true;
    options.maximizable = true;
    options.background = shell::Rgba{};
    // The web interface opens nothing through window.open: sign-in has its own pop-up and
    // links go to the browser, so every request for another window is refused.
    options.on_new_window = [](const std::string&) { return shell::NewWindowAnswer::Deny; };
    return options;
}

shell::WindowOptions status_bar_window_options(AppContext& app) {
    shell::WindowOptions options;
    options.label = "status-bar";
    options.address = "index.html";
    options.title = "Ferry Lane";
    // The same numbers as kPopoverWidth and kPopoverHeight in popover.hpp; change them together.
    options.inner_size = {340, 520};
    options.visible = false;
    options.focused = false;
    options.resizable = false;
    options.decorations = false;
    options.always_on_top = true;
    options.background = shell::Rgba{};
    // The main window loads the same index.html, so this flag is what lets the page tell that it
    // runs in the popover.
    options.start_scripts = {"window.__statusBar = true;"};
    options.on_window_event = [&app](shell::WindowEvent event) { on_status_bar_window_event(app, event); };
    return options;
}

shell::TrayOptions tray_options(AppContext& app) {
    shell::TrayOptions options;
    options.id = "main-tray";
    options.tooltip = std::string{kInitialTrayTooltip};
    options.template_image = true;
    // A left click has to arrive at on_click, where it can toggle the popover, instead of opening
    // the menu.
    options.menu_on_left_click = false;
    options.menu = shell_menu(TrayState{});
    options.on_menu = [&app](const std::string& id) { on_tray_menu_event(app, id); };
    options.on_click = [&app](shell::TrayClick click, shell::Rect rect) { on_tray_icon_event(app, click, rect); };
    return options;
}

// _exit runs no atexit handlers or static destructors and leaves stdio buffers unwritten, hence
// the two flushes before it.
void exit_now(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

std::expected<void, std::string> setup_app(AppContext& app, shell::Shell& shell, const ProcessExit& exit_process) {
    // A copy that cannot take the lock stops here, before app.shell is set or a window exists.
    if (auto locked = acquire_companion_lock(); !locked) {
        fmt::print(stderr, "[companion-lock] {}\n", locked.error());
        app.programs.show_critical_alert(locked.error());
        exit_process(1);
        return std::unexpected(locked.error());
    }
    // A regular application with a Dock icon is the toolkit's default here; nothing to set.
    app.shell = &shell;
    // ShellEvents works on the shell, which is why run_app detaches it once the loop has ended.
    app.events = std::make_shared<ShellEvents>(shell);
    app.finder_drive = std::make_shared<FinderDrive>(app);
    register_transfer_records(app);
    // Released first of the four (newest first): a running tether session's listener and USB
    // tool end with the application.
    shell.state().manage(tether::make_managed_tether_state());
    app.programs.disable_app_nap(shell.config().identifier);

    // A failed creation returns at once; windows made by earlier steps stay with the shell.
    if (auto made = shell.create_window(main_window_options()); !made) return std::unexpected(made.error());
    if (auto made = shell.create_window(status_bar_window_options(app)); !made) return std::unexpected(made.error());
    if (auto made = shell.create_window(oauth_window_options(app)); !made) return std::unexpected(made.error());
    if (auto made = shell.create_tray(tray_options(app)); !made) return std::unexpected(made.error());
    return {};
}

}  // namespace fl::app
