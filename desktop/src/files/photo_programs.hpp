#pragma once
// Outside programs of the photo code (sips, magick, heif-convert, osascript, open), run with an
// argument vector and waited for. A program that is not installed is told apart from one that
// exists but cannot start, because several callers skip a missing program silently.
#include "platform/process_runner.hpp"

#include <expected>
#include <string>
#include <vector>

namespace fl::files {

struct LaunchFailure {
    bool not_found = false;
    std::string error;  // the system's text when the program exists but could not start
};

using ProgramRun = std::expected<platform::ProcessResult, LaunchFailure>;

class PhotoPrograms {
public:
    virtual ~PhotoPrograms() = default;
    virtual ProgramRun run(const std::vector<std::string>& argv) = 0;
};

// Looks argv[0] up on PATH itself (when it has no slash), then runs it through the process
// runner.
class SystemPhotoPrograms final : public PhotoPrograms {
public:
    ProgramRun run(const std::vector<std::string>& argv) override;
};

PhotoPrograms& system_photo_programs();

}  // namespace fl::files
