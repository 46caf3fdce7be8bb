#pragma once
// ExifTool processes: a warm one that keeps reading commands from its standard input, and a
// plain one for the rare call whose arguments cannot travel as lines.
#include "platform/unique_fd.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace fl::files {

struct ExifToolRun {
    int status = 0;       // what the exit status of a plain run would have been
    std::string output;   // standard output of this command only
    std::string errors;   // standard error of this command only
};

// The program could not be started; error is the errno value.
struct StartFailure {
    int error = 0;
};

inline constexpr std::string_view kNoAnswerText = "ExifTool did not answer within 60 seconds.";

class WarmExifTool {
public:
    static std::expected<WarmExifTool, StartFailure> start(const std::string& program);
    WarmExifTool(WarmExifTool&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), input_(std::move(other.input_)), output_(std::move(other.output_)),
          errors_(std::move(other.errors_)), next_tag_(other.next_tag_) {}
    WarmExifTool& operator=(WarmExifTool&&) = delete;
    ~WarmExifTool();

    enum class Outcome { Answered, DiedBeforeCommand, Failed };
    struct Reply {
        Outcome outcome = Outcome::Failed;
        ExifToolRun run;
    };
    // Sends one command (its argument lines) and waits for its end. After Failed (the process
    // died or ran out of time and was killed) the process is gone and must not be used again.
    Reply execute(const std::vector<std::string>& lines, std::chrono::milliseconds limit);

private:
    WarmExifTool() = default;
    void stop(bool kill_now);

    pid_t pid_ = -1;
    platform::UniqueFd input_;
    platform::UniqueFd output_;
    platform::UniqueFd errors_;
    std::uint64_t next_tag_ = 0;
};

// Runs ExifTool once with an argument vector and waits for it.
std::expected<ExifToolRun, StartFailure> run_exiftool_once(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           std::chrono::milliseconds limit);

}  // namespace fl::files
