/*
 * Runs a program to its end, feeding its standard input and collecting its output and errors
 * through three pipes. One poll loop serves all three at once, so neither side stalls on a full
 * pipe while the other waits. The loop ends when both output pipes close, the time limit passes or
 * poll fails; the child is then reaped and its exit status or signal recorded. run() blocks the
 * caller throughout and keeps its state in local variables.
 */
#include "platform/process_runner.hpp"

#include "platform/errors.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace fl::platform {

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Close-on-exec is set as the pipe is made, so a program started by another thread at that moment
// cannot inherit an end and hold it open.
std::expected<Pipe, std::string> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
    return Pipe{UniqueFd{fds[0]}, UniqueFd{fds[1]}};
}

// The child's environment: ours with the request's entries added or replaced.
std::vector<std::string> child_environment(const ProcessRequest& request) {
    std::map<std::string, std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text{*entry};
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        entries[std::string{text.substr(0, equals)}] = std::string{text.substr(equals + 1)};
    }
    // Applied after our own entries, so the request wins for a key present in both.
    for (const auto& [key, value] : request.environment) entries[key] = value;
    std::vector<std::string> result;
    result.reserve(entries.size());
    for (const auto& [key, value] : entries) result.push_back(key + "=" + value);
    return result;
}

// The pointers lead into texts, which must stay alive and unchanged until the spawn call returns.
// The closing null marks the end of the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Ties the spawn settings to a scope, so each return path of run() frees them.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::expected<ProcessResult, std::string> SystemProcessRunner::run(const ProcessRequest& request) {
    if (request.argv.empty() || request.argv.front().empty())
        return std::unexpected(std::string{"No program to run"});
    auto in = make_pipe();
    auto out = make_pipe();
    auto err = make_pipe();
    if (!in || !out || !err) return std::unexpected(fmt::format("Could not create pipes: {}", errno_text(errno)));

    SpawnSetup setup;
    // dup2 leaves close-on-exec off on the copies, so streams 0 to 2 survive in the child while
    // the original pipe ends do not.
    posix_spawn_file_actions_adddup2(&setup.actions_, in->read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions_, out->write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions_, err->write.get(), STDERR_FILENO);
    // Descriptors opened without close-on-exec by a library must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);
    if (request.working_folder)
        posix_spawn_file_actions_addchdir_np(&setup.actions_, request.working_folder->c_str());
    // Its own process group, so a time-out ends the child's children too.
    posix_spawnattr_setpgroup(&setup.attributes_, 0);
    // A signal ignored in our process would stay ignored across exec, so SIGPIPE is put back to
    // its default action for the child.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes_, &defaults);
    // The signal mask is inherited too; an empty one lets the child receive signals this thread
    // blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes_, &none);
    // The attributes set above take effect only when their flags are named here.
    posix_spawnattr_setflags(&setup.attributes_,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    auto argv_texts = request.argv;
    auto env_texts = child_environment(request);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &setup.actions_, &setup.attributes_, argv.data(), envp.data());
    if (spawned != 0) return std::unexpected(fmt::format("Could not run {}: {}", request.argv.front(), errno_text(spawned)));

    // Our copies of the child's ends must go, or the reads below would never see end of file.
    in->read.reset();
    out->write.reset();
    err->write.reset();
    // A blocking write of a large input could stall here while the child waits for us to read its
    // output.
    set_nonblocking(in->write.get());
    set_nonblocking(out->read.get());
    set_nonblocking(err->read.get());

    ProcessResult result;
    std::string_view pending_input = request.input;
    // With nothing to send, closing the pipe at once gives the child end of file on its input.
    if (pending_input.empty()) in->write.reset();
    const auto deadline = request.time_limit ? std::chrono::steady_clock::now() + *request.time_limit
                                             : std::chrono::steady_clock::time_point::max();

    // A descendant of the child that keeps an output pipe open also keeps this loop running, up to
    // the time limit if there is one.
    while (out->read || err->read) {
        std::array<pollfd, 3> polls{};
        nfds_t count = 0;
        // Closed ends are left out, so polls holds between one and three entries, packed from the
        // front.
        auto watch = [&](UniqueFd& fd, short events) {
            if (fd) polls[count++] = pollfd{fd.get(), events, 0};
        };
        watch(out->read, POLLIN);
        watch(err->read, POLLIN);
        watch(in->write, POLLOUT);

        int wait_ms = -1;
        if (request.time_limit) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // The group id equals the child's pid, so the negative pid reaches the whole
                // group. Output read so far stays in the result.
                result.timed_out = true;
                ::kill(-pid, SIGKILL);
                break;
            }
            // Waits at most a second at a time and then works out the rest again: with 2500 ms
            // left, poll gets 1000. Less than 1 ms left counts as 0 and is a time-out.
            wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000));
        }
        // After an interrupted poll the revents are still 0, so the pass below does nothing and
        // the loop tries again.
        if (::poll(polls.data(), count, wait_ms) < 0 && errno != EINTR) break;

        for (nfds_t i = 0; i < count; ++i) {
            if (polls[i].revents == 0) continue;
            const int fd = polls[i].fd;
            if (in->write && fd == in->write.get()) {
                const ssize_t written = ::write(fd, pending_input.data(), pending_input.size());
                // A write may take just part of the input; the rest waits for the next round.
                if (written > 0) pending_input.remove_prefix(static_cast<std::size_t>(written));
                // Closing tells the child its input is complete. A real write error closes the
                // pipe as well, and output is still collected.
                if ((written < 0 && errno != EAGAIN && errno != EINTR) || pending_input.empty()) in->write.reset();
                continue;
            }
            // The entry is matched by descriptor because its position in polls shifts as pipes
            // close.
            UniqueFd& source = (out->read && fd == out->read.get()) ? out->read : err->read;
            std::string& sink = (&source == &out->read) ? result.output : result.errors;
            char buffer[65536];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) sink.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EAGAIN && errno != EINTR)) source.reset();
        }
    }

    int status = 0;
    // Reaps the child so that it does not stay behind as a zombie; a signal arriving meanwhile
    // just restarts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A process either exits or is killed by a signal, so at most one of these fields is filled
    // in.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ProcessRunner& system_process_runner() {
    static SystemProcessRunner runner;
    return runner;
}

}  // namespace fl::platform
