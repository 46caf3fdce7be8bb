#include "app/detached_process.hpp"

#include "platform/errors.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace fl::app {

std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv, Streams streams) {
    if (argv.empty()) return std::unexpected("No program to start");
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams == Streams::DevNull)
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::unexpected(platform::errno_text(failed));
    return child;
}

std::expected<void, std::string> spawn_and_forget(const std::vector<std::string>& argv) {
    auto child = spawn_detached(argv);
    if (!child) return std::unexpected(child.error());
    std::thread([pid = *child] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

ChildState poll_child(pid_t pid) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) return ChildState::Running;
    if (done == pid) return ChildState::Ended;
    return ChildState::Unknown;
}

}  // namespace fl::app
