/*
 * Reaps child processes with waitpid, either blocking on a detached thread or polling once.
 */
#include "app/detached_process.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace fl::app {

std::expected<void, std::string> spawn_and_forget(const std::vector<std::string>& argv) {
    auto child = spawn_detached(argv);
    if (!child) return std::unexpected(child.error());
    std::thread([pid = *child] {
        int status = 0;
        // A signal can interrupt the wait, so EINTR tries again; any other error ends the thread.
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
    // waitpid gave -1, for instance because the child was already reaped.
    return ChildState::Unknown;
}

}  // namespace fl::app
