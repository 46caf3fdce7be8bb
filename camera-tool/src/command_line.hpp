#pragma once
// camlink FOLDER [delete|other] [start-seconds]
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace fl::camlink {

enum class DeleteFromCard { No, Yes };

struct CommandLine {
    std::filesystem::path folder;  // absolute
    DeleteFromCard delete_from_card = DeleteFromCard::No;
    // Empty when the start argument is absent, not a number or not above 0: the tool's own
    // start time is used then.
    std::optional<std::chrono::system_clock::time_point> started;
};

// Reads the arguments after the program name. Nothing when the folder is missing. A relative
// folder is taken relative to the working directory; the folder itself is not checked.
std::optional<CommandLine> parse_command_line(std::span<const std::string_view> args);

// A session start in seconds since the Unix epoch, a fraction allowed, nothing around it.
std::optional<std::chrono::system_clock::time_point> parse_start_seconds(std::string_view text);

}  // namespace fl::camlink
