/*
 * One table maps the drag steps to their wire names, and both lookups scan it, so the two
 * directions cannot disagree. The payload builder uses the same names for its "type" member.
 */
#include "shell/window_file_drag.hpp"

#include <array>
#include <utility>

namespace fl::shell {
namespace {

constexpr std::array<std::pair<FileDragStep, std::string_view>, 4> step_names{{
    {FileDragStep::Enter, "enter"},
    {FileDragStep::Over, "over"},
    {FileDragStep::Leave, "leave"},
    {FileDragStep::Drop, "drop"},
}};

}  // namespace

std::string_view file_drag_step_name(FileDragStep step) {
    for (const auto& [known, name] : step_names)
        if (known == step) return name;
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "leave";
}

std::optional<FileDragStep> file_drag_step_from_name(std::string_view name) {
    for (const auto& [step, known] : step_names)
        if (known == name) return step;
    return std::nullopt;
}

nlohmann::json window_file_drag_payload(FileDragStep step, const std::vector<std::string>& paths, int x, int y) {
    return {{"type", file_drag_step_name(step)}, {"paths", paths}, {"x", x}, {"y", y}};
}

}  // namespace fl::shell
