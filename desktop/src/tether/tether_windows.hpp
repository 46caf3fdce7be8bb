#pragma once
// The stage window (the newest photo full screen on a second display) and the preview window,
// opened, raised and closed by set_tether_stage / set_tether_preview. Every window hears
// tether-stage-closed / tether-preview-closed when one of them has been destroyed.
#include "shell/shell.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace fl::tether {

inline constexpr std::string_view kStageLabel = "tether-stage";
inline constexpr std::string_view kPreviewLabel = "tether-preview";

// The index of the first display that differs from the reference (the main window's display)
// in size or origin; the first display when there is no reference; none when none differs.
std::optional<std::size_t> choose_stage_display(const std::vector<shell::Monitor>& displays,
                                                const std::optional<shell::Monitor>& reference);

// The display's origin and size in logical units (physical pixels divided by its scale).
shell::Rect logical_frame(const shell::Monitor& display);

shell::WindowOptions stage_window_options(const shell::Monitor& display, std::size_t display_index);
shell::WindowOptions preview_window_options();

// Null on success; the shell's error text or the second-display text otherwise.
std::expected<void, std::string> set_tether_stage(shell::Shell& shell, bool open);
std::expected<void, std::string> set_tether_preview(shell::Shell& shell, bool open);

}  // namespace fl::tether
