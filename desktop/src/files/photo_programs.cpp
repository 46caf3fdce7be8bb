/*
 * Resolves a program name to a path before starting any process, which is how a missing program
 * and one that cannot start end up as different LaunchFailure values. The run method goes through
 * locate, then an execute check, then the shared process runner. A program that ran and failed is
 * still a ProgramRun with a value, so callers must test succeeded() as well.
 */
#include "files/photo_programs.hpp"

#include "platform/errors.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace fl::files {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path, or nothing when no such program is installed.
std::optional<std::string> locate(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        struct stat info {};
        return ::stat(program.c_str(), &info) == 0 ? std::optional{program} : std::nullopt;
    }
    const char* search = std::getenv("PATH");
    std::string_view folders = search != nullptr ? search : "/usr/bin:/bin";
    // The first match that exists but cannot be executed is kept as a fallback, so run can report
    // a permission error instead of not_found.
    std::optional<std::string> existing;
    while (true) {
        const auto colon = folders.find(':');
        std::string folder{folders.substr(0, colon)};
        // An empty PATH entry means the current folder: "/usr/bin::/bin" searches "/usr/bin", "."
        // and "/bin".
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        if (is_executable_file(candidate)) return candidate;
        if (!existing && ::access(candidate.c_str(), F_OK) == 0) existing = candidate;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return existing;
}

}  // namespace

ProgramRun SystemPhotoPrograms::run(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected(LaunchFailure{true, {}});
    const auto program = locate(argv.front());
    if (!program) return std::unexpected(LaunchFailure{true, {}});
    if (::access(program->c_str(), X_OK) != 0) return std::unexpected(LaunchFailure{false, platform::errno_text(errno)});
    platform::ProcessRequest request;
    request.argv = argv;
    // The runner gets the very path that was checked above, not the bare name.
    request.argv.front() = *program;
    auto result = platform::system_process_runner().run(request);
    if (!result) return std::unexpected(LaunchFailure{false, result.error()});
    return std::move(*result);
}

PhotoPrograms& system_photo_programs() {
    static SystemPhotoPrograms programs;
    return programs;
}

}  // namespace fl::files
