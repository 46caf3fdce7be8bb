/*
 * Moves, polls and ends a child process under one rule: once its end has been collected, or
 * waitpid has failed, the pid is not used for kill or waitpid again. try_reap polls and returns at
 * once, while kill_and_reap blocks until the child is gone. Move assignment ends the child held so
 * far before it takes over the other one.
 */
#include "tether/child_process.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace fl::tether {

namespace {

// waitpid, repeated when a signal interrupts it.
pid_t wait_for(pid_t pid, int& status, int options) {
    pid_t got = 0;
    do {
        got = ::waitpid(pid, &status, options);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

// The source's pid becomes -1, so its destructor neither signals nor waits for the child that this
// object now owns.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      wait_status_(other.wait_status_),
      pipes_(std::move(other.pipes_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = other.reaped_;
        wait_status_ = other.wait_status_;
        pipes_ = std::move(other.pipes_);
    }
    return *this;
}

bool ChildProcess::try_reap() {
    if (pid_ < 0 || reaped_) return reaped_;
    int status = 0;
    const pid_t got = wait_for(pid_, status, WNOHANG);
    // With WNOHANG a result of 0 means the child still runs: no status is stored and reaped_ stays
    // false.
    if (got == pid_) wait_status_ = status;
    // ECHILD: collected elsewhere; either way the pid is no longer ours to signal.
    reaped_ = got == pid_ || got < 0;
    return reaped_;
}

void ChildProcess::kill_and_reap() {
    if (pid_ >= 0 && !reaped_) {
        (void)::kill(pid_, SIGKILL);
        int status = 0;
        if (wait_for(pid_, status, 0) == pid_) wait_status_ = status;
        reaped_ = true;
    }
    pipes_.input.reset();
    pipes_.output.reset();
    pipes_.errors.reset();
}

}  // namespace fl::tether
