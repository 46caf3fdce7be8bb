/*
 * Manages two extra windows, each looked up by its label, so an existing one is raised or closed
 * and a new one is built only when none is found. The options come from builders that make no
 * shell calls; the setters add the handler that announces the window's destruction and then create
 * the window. The stage also needs a display other than the main window's, which is picked by
 * comparing monitor frames.
 */
#include "tether/tether_windows.hpp"

#include <cmath>

namespace fl::tether {

namespace {

// Monitors are told apart by frame alone, so two with the same origin and size count as one
// display.
bool same_frame(const shell::Monitor& a, const shell::Monitor& b) {
    return a.size == b.size && a.position == b.position;
}

// Rounds to the nearest integer, halves away from zero: 2560 at scale 2 gives 1280, and 1081 gives
// 541.
int to_logical(int physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

// Emits `event` to every window once the window is gone; other window events keep the shell's
// default handling.
std::function<void(shell::WindowEvent)> announce_destroy(shell::Shell& shell, std::string event) {
    // The shell is captured by reference and must outlive the handler; the event name is moved in
    // because the handler runs after this function has returned.
    return [&shell, event = std::move(event)](shell::WindowEvent what) {
        if (what == shell::WindowEvent::Destroyed) shell.emit(event, nullptr);
    };
}

}  // namespace

std::optional<std::size_t> choose_stage_display(const std::vector<shell::Monitor>& displays,
                                                const std::optional<shell::Monitor>& reference) {
    // With displays A and B and the main window on A, index 0 is skipped and 1 is returned. An
    // empty list gives none even without a reference.
    for (std::size_t i = 0; i < displays.size(); ++i)
        if (!reference || !same_frame(displays[i], *reference)) return i;
    return std::nullopt;
}

shell::Rect logical_frame(const shell::Monitor& display) {
    // A scale of zero or less cannot be divided by sensibly, so physical pixels then pass through
    // unchanged.
    const double scale = display.scale > 0 ? display.scale : 1.0;
    return {{to_logical(display.position.x, scale), to_logical(display.position.y, scale)},
            {to_logical(display.size.width, scale), to_logical(display.size.height, scale)}};
}

shell::WindowOptions stage_window_options(const shell::Monitor& display, std::size_t display_index) {
    const auto frame = logical_frame(display);
    shell::WindowOptions options;
    options.label = std::string{kStageLabel};
    options.title = "Ferry Lane Photos";
    options.start_scripts = {"window.__tetherStage = true;"};
    options.inner_size = frame.size;
    options.position = frame.origin;
    // The index must come from the same monitor list as the display, or the frame and the
    // full-screen target would disagree.
    options.fullscreen_monitor = display_index;
    options.decorations = false;
    options.resizable = false;
    options.always_on_top = true;
    options.background = shell::Rgba{0, 0, 0, 255};
    return options;
}

shell::WindowOptions preview_window_options() {
    shell::WindowOptions options;
    options.label = std::string{kPreviewLabel};
    options.title = "Preview";
    options.start_scripts = {"window.__tetherPreview = true;"};
    options.inner_size = {1280, 800};
    options.min_size = shell::Size{980, 560};
    options.centred = true;
    options.background = shell::Rgba{28, 28, 30, 255};
    return options;
}

std::expected<void, std::string> set_tether_stage(shell::Shell& shell, bool open) {
    if (auto stage = shell.window(kStageLabel)) {
        // An existing stage is only raised; no display is chosen again, even when the main window
        // has moved since.
        if (open) {
            stage->show();
            stage->focus();
        } else {
            stage->close();
        }
        return {};
    }
    // Closing a window that does not exist counts as success.
    if (!open) return {};

    const auto displays = shell.monitors();
    std::optional<shell::Monitor> reference;
    // Without a main window the reference stays empty and the first display is taken, even if it
    // is the only one.
    if (auto main = shell.window("main")) reference = main->current_monitor();
    const auto chosen = choose_stage_display(displays, reference);
    if (!chosen) return std::unexpected("Connect a second display to show photos full screen.");

    auto options = stage_window_options(displays[*chosen], *chosen);
    // The handler has to be in the options before they are moved into the new window.
    options.on_window_event = announce_destroy(shell, "tether-stage-closed");
    if (auto built = shell.create_window(std::move(options)); !built) return std::unexpected(built.error());
    return {};
}

std::expected<void, std::string> set_tether_preview(shell::Shell& shell, bool open) {
    if (auto preview = shell.window(kPreviewLabel)) {
        if (open) {
            preview->show();
            preview->unminimize();
            preview->focus();
        } else {
            preview->close();
        }
        return {};
    }
    if (!open) return {};

    auto options = preview_window_options();
    options.on_window_event = announce_destroy(shell, "tether-preview-closed");
    auto built = shell.create_window(std::move(options));
    if (!built) return std::unexpected(built.error());
    (*built)->show();
    (*built)->focus();
    return {};
}

}  // namespace fl::tether
