/*
 * Starts a program from an argument vector and returns its process id at once, without waiting for
 * it to end.
 */
#include "platform/detached_spawn.hpp"

#include "platform/errors.hpp"

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace fl::platform {

std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv, Streams streams) {
    if (argv.empty()) return std::unexpected("No program to start");
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call; the cast only satisfies the C
    // signature.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The child carries out these actions in the order added: the standard streams are set first,
    // then everything from 3 up is closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams == Streams::DevNull)
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Descriptors opened without close-on-exec, by us or a library, must not outlive us in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    // posix_spawnp returns the error number itself rather than setting errno.
    const int failed = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::unexpected(errno_text(failed));
    return child;
}

void set_close_on_exec(int fd) {
    // Reads the flags first so that setting one keeps the others.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace fl::platform
