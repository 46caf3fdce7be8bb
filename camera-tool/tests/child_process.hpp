#pragma once
// The real camlink as a child process whose output lines a test reads as they come.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fl::camlink::testing {

class ChildProcess {
public:
    // Starts argv[0] with our environment plus extra; standard output is read line by line,
    // standard error is kept whole.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& extra);
    // Kills the child (SIGKILL, as the desktop application does) and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next output line, or nothing when none came within timeout or the output ended.
    std::optional<std::string> next_line(std::chrono::milliseconds timeout);
    // Waits for the child to end on its own; its exit status.
    int wait();
    std::string errors();

private:
    bool fill(int fd, std::string& into, std::chrono::milliseconds timeout);

    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string pending_;
    std::string errors_;
};

}  // namespace fl::camlink::testing
