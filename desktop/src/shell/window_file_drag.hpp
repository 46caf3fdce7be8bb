#pragma once
// Files dragged onto a window from outside the app reach its page as one event per step:
//   "window-file-drag" {type: "enter" | "over" | "leave" | "drop", paths: [local path], x, y}
// with the pointer in physical (device) pixels from the top-left corner of the window's web
// view. A drag whose offer holds no local file sends nothing; "leave" repeats the last position.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::shell {

inline constexpr std::string_view window_file_drag_event = "window-file-drag";

enum class FileDragStep { Enter, Over, Leave, Drop };

std::string_view file_drag_step_name(FileDragStep step);
std::optional<FileDragStep> file_drag_step_from_name(std::string_view name);

nlohmann::json window_file_drag_payload(FileDragStep step, const std::vector<std::string>& paths, int x, int y);

}  // namespace fl::shell
