/*
 * Runs a program with its standard output and standard error on two pipes and reads both with time
 * limits. next_line() serves whole lines from pending_ and calls fill() for more; errors() gathers
 * text through the same fill(). wait() reaps the child and sets pid_ to -1, which tells the
 * destructor that there is nothing left to kill.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace fl::camlink::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& extra) {
    int out[2];
    int err[2];
    // O_CLOEXEC keeps the pipe ends themselves out of the started program; the copies that dup2
    // puts on 1 and 2 lack the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    for (const auto& [key, value] : extra) environment.push_back(key + "=" + value);
    // Pointers are taken once environment is complete, as a later push_back could move the
    // strings.
    std::vector<char*> env_pointers;
    for (auto& entry : environment) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (auto& arg : args) arg_pointers.push_back(arg.data());
    arg_pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const int spawned = ::posix_spawn(&pid_, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends by now; otherwise reading would never meet the end of
    // the output.
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) throw std::runtime_error("could not start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
}

// One read of at most 4096 bytes, which may hold part of a line or several. False covers a
// timeout, an error and the end of the stream alike.
bool ChildProcess::fill(int fd, std::string& into, std::chrono::milliseconds timeout) {
    ::pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

std::optional<std::string> ChildProcess::next_line(std::chrono::milliseconds timeout) {
    // A fixed deadline, so output arriving in small pieces does not extend the wait.
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Buffered lines are served before the time is checked. Text without a closing newline
        // stays in pending_.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(out_, pending_, left)) return std::nullopt;
    }
}

int ChildProcess::wait() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ChildProcess::errors() {
    while (fill(err_, errors_, std::chrono::milliseconds{100})) {
    }
    return errors_;
}

}  // namespace fl::camlink::testing
