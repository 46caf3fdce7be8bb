#pragma once
// Runs outside programs with an argument vector (never through a shell) and captures what
// they print. Every descriptor but the child's three standard streams is closed in the child.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fl::platform {

struct ProcessRequest {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no slash
    std::string input;              // written to the child's standard input, which then closes
    std::optional<std::chrono::milliseconds> time_limit;  // the child is killed when it runs longer
    std::optional<std::filesystem::path> working_folder;
    std::vector<std::pair<std::string, std::string>> environment;  // added to (or replacing in) ours
};

struct ProcessResult {
    int exit_status = -1;       // the exit code, or -1 when a signal ended the child
    std::optional<int> signal;  // the signal that ended it
    bool timed_out = false;
    std::string output;  // standard output
    std::string errors;  // standard error

    bool succeeded() const { return exit_status == 0 && !timed_out; }
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Fails only when the program could not be started; a program that starts and fails is a
    // result with its exit status.
    virtual std::expected<ProcessResult, std::string> run(const ProcessRequest& request) = 0;
};

class SystemProcessRunner final : public ProcessRunner {
public:
    std::expected<ProcessResult, std::string> run(const ProcessRequest& request) override;
};

ProcessRunner& system_process_runner();

}  // namespace fl::platform
