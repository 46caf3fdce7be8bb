#pragma once
// A child process we started, with the ends of its standard-stream pipes that we still hold.
// Its pid is only signalled while its end has not been collected: once reaped, the number may
// already belong to another process.
#include "platform/unique_fd.hpp"

#include <sys/types.h>

#include <optional>

namespace fl::tether {

struct ChildPipes {
    platform::UniqueFd input;   // write end of the child's standard input, when it is a pipe
    platform::UniqueFd output;  // read end of its standard output
    platform::UniqueFd errors;  // read end of its standard error
};

class ChildProcess {
public:
    ChildProcess(pid_t pid, ChildPipes pipes) : pid_(pid), pipes_(std::move(pipes)) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Ends the child as kill_and_reap does, so that no record leaves a running child or a zombie.
    ~ChildProcess() { kill_and_reap(); }

    pid_t pid() const { return pid_; }
    bool reaped() const { return reaped_; }
    // The wait status (as waitpid reports it) once reaped; none when another waiter took it.
    std::optional<int> wait_status() const { return wait_status_; }

    // Collects the child's end when it has ended, without waiting; true once it is reaped.
    bool try_reap();

    // Unless already reaped: SIGKILL (a failure is ignored), then waits for its end. Then closes
    // every pipe end still held. Doing it again changes nothing.
    void kill_and_reap();

private:
    pid_t pid_ = -1;  // -1 once moved from
    bool reaped_ = false;
    std::optional<int> wait_status_;
    ChildPipes pipes_;
};

}  // namespace fl::tether
