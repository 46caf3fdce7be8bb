/*
 * Starts ExifTool children and exchanges commands and replies with them over a socket and two
 * pipes. A warm process takes one execute call after another; each command has its own tag, and
 * its reply is complete once that tag has come back on both output streams. run_exiftool_once
 * shares the spawning and reading code but takes the end of both streams as the end of the reply.
 * After a failed execute the process is killed, since leftover output could no longer be told
 * apart from the next reply.
 */
#include "files/exiftool_process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <random>

extern char** environ;

namespace fl::files {

namespace {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

// The pid is a plain number: dropping a Child neither kills nor reaps the process, so whoever
// receives one must do that.
struct Child {
    pid_t pid = -1;
    UniqueFd input;  // a socket, so that writing to a dead child fails instead of raising SIGPIPE
    UniqueFd output;
    UniqueFd errors;
};

std::expected<Child, StartFailure> spawn_child(std::vector<std::string> argv) {
    int in[2];
    int out[2];
    int err[2];
    // Close-on-exec keeps these ends out of other children started at the same time. An inherited
    // write end would stop a stream from ever reaching its end.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return std::unexpected(StartFailure{errno});
    UniqueFd in_child{in[0]}, in_ours{in[1]};
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(StartFailure{errno});
    UniqueFd out_ours{out[0]}, out_child{out[1]};
    if (::pipe2(err, O_CLOEXEC) != 0) return std::unexpected(StartFailure{errno});
    UniqueFd err_ours{err[0]}, err_child{err[1]};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The duplicates made by dup2 do not carry the close-on-exec flag, so the child keeps just
    // these three descriptors.
    posix_spawn_file_actions_adddup2(&actions, in_child.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_child.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_child.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Its own process group, so that a kill reaches anything it started too.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored SIGPIPE and a blocked signal mask would both be inherited through exec, so both
    // are reset for the child.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> pointers;
    // The pointers borrow the strings in argv, which must stay unchanged until the spawn call
    // returns.
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself instead of setting errno.
    if (spawned != 0) return std::unexpected(StartFailure{spawned});
    return Child{pid, std::move(in_ours), std::move(out_ours), std::move(err_ours)};
}

// Follows the shell's convention for a death by signal: SIGKILL, number 9, gives 137. A wait that
// fails for a reason other than an interruption counts as status 1.
int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The signals go out before the wait because the pid stays reserved only until the child is
// reaped.
void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    wait_status(pid);
}

// A stream socket may accept only part of the bytes, so the rest is sent in further rounds. A
// closed peer shows up as false, not as a signal.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads whatever the two streams have until done() says so, the streams end or time runs out.
enum class ReadEnd { Done, Closed, TimedOut };
template <typename Done>
ReadEnd read_streams(int out, int err, std::string& output, std::string& errors, Clock::time_point deadline, Done done) {
    std::array<char, 1 << 16> buffer{};
    bool out_open = true;
    bool err_open = true;
    // done() is asked before the end and time checks, so a reply completed by the last read still
    // counts.
    while (!done()) {
        if (!out_open && !err_open) return ReadEnd::Closed;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ReadEnd::TimedOut;
        // poll ignores a descriptor of -1. A stream that has ended would otherwise report a
        // hang-up at once each time and turn the loop into a busy one.
        std::array<pollfd, 2> polls{pollfd{out_open ? out : -1, POLLIN, 0}, pollfd{err_open ? err : -1, POLLIN, 0}};
        const int ready = ::poll(polls.data(), polls.size(), static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) return ReadEnd::Closed;
        auto drain = [&](const pollfd& p, std::string& into, bool& open) {
            // A hang-up is read as well, because data may still be waiting in the pipe; only a
            // read of 0 bytes marks the end.
            if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
            const ssize_t got = ::read(p.fd, buffer.data(), buffer.size());
            if (got > 0) into.append(buffer.data(), static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR) open = false;
        };
        drain(polls[0], output, out_open);
        drain(polls[1], errors, err_open);
    }
    return ReadEnd::Done;
}

// The status at the end of the standard error text, "{statusTAG N}\n", or none yet.
std::optional<int> trailing_status(std::string& errors, std::string_view opening) {
    if (!errors.ends_with("}\n")) return std::nullopt;
    const auto at = errors.rfind(opening);
    if (at == std::string::npos) return std::nullopt;
    // With the opening "{status7 " and the text "warn\n{status7 0}\n", at is 5 and the size 17, so
    // one digit remains: "0". The text is then cut back to "warn\n".
    const auto digits = std::string_view{errors}.substr(at + opening.size(), errors.size() - 2 - at - opening.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const int status = std::stoi(std::string{digits});
    errors.resize(at);
    return status;
}

std::uint64_t unpredictable_start() {
    std::random_device device;
    // The random bits sit above the low 20, which start at 1, so about a million increments pass
    // before they are touched.
    return (static_cast<std::uint64_t>(device()) << 20U) | 1U;
}

}  // namespace

// Success means only that the process was spawned. One that exits straight away is noticed by the
// first execute.
std::expected<WarmExifTool, StartFailure> WarmExifTool::start(const std::string& program) {
    auto child = spawn_child({program, "-stay_open", "True", "-@", "-"});
    if (!child) return std::unexpected(child.error());
    WarmExifTool tool;
    tool.pid_ = child->pid;
    tool.input_ = std::move(child->input);
    tool.output_ = std::move(child->output);
    tool.errors_ = std::move(child->errors);
    // The command tags are not guessable, so a photo cannot hold text that looks like our end
    // mark.
    tool.next_tag_ = unpredictable_start();
    return tool;
}

WarmExifTool::~WarmExifTool() { stop(false); }

// Does nothing once pid_ is -1, so the destructor may follow an earlier stop. The polite way asks
// the process to leave, closes its input and waits about half a second (50 times 10 ms) before
// killing it.
void WarmExifTool::stop(bool kill_now) {
    if (pid_ < 0) return;
    if (!kill_now && input_) {
        send_all(input_.get(), "-stay_open\nFalse\n");
        input_.reset();
        for (int i = 0; i < 50; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(10'000);
        }
    }
    kill_and_reap(pid_);
    pid_ = -1;
}

WarmExifTool::Reply WarmExifTool::execute(const std::vector<std::string>& lines, std::chrono::milliseconds limit) {
    const auto tag = next_tag_++;
    std::string request;
    for (const auto& line : lines) {
        request += line;
        request += '\n';
    }
    // For tag 7 this sends "-echo4", "{status7 ${status}}" and "-execute7" as three lines.
    // ExifTool then writes the status line to standard error and "{ready7}" to standard output.
    request += fmt::format("-echo4\n{{status{} ${{status}}}}\n-execute{}\n", tag, tag);
    Reply reply;
    // The command was not fully delivered, which is why this outcome is kept apart from Failed and
    // lets the pool try another process.
    if (!send_all(input_.get(), request)) {
        stop(true);
        reply.outcome = Outcome::DiedBeforeCommand;
        return reply;
    }
    const std::string ready = fmt::format("{{ready{}}}\n", tag);
    const std::string status_opening = fmt::format("{{status{} ", tag);
    auto& run = reply.run;
    std::optional<int> status;
    // The two streams arrive independently, so the ready mark can come first; reading then goes on
    // until the status line is there too.
    const auto end = read_streams(output_.get(), errors_.get(), run.output, run.errors, Clock::now() + limit, [&] {
        if (!run.output.ends_with(ready)) return false;
        if (!status) status = trailing_status(run.errors, status_opening);
        return status.has_value();
    });
    if (end == ReadEnd::Done) {
        run.output.resize(run.output.size() - ready.size());
        run.status = *status;
        reply.outcome = Outcome::Answered;
        return reply;
    }
    stop(true);
    // A timeout discards partial output. A process that died keeps what it wrote, but its status
    // is made non-zero.
    if (end == ReadEnd::TimedOut) run = ExifToolRun{1, {}, std::string{kNoAnswerText}};
    else run.status = run.status == 0 ? 1 : run.status;
    reply.outcome = Outcome::Failed;
    return reply;
}

std::expected<ExifToolRun, StartFailure> run_exiftool_once(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           std::chrono::milliseconds limit) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = spawn_child(std::move(argv));
    if (!child) return std::unexpected(child.error());
    // With its input closed, the program sees end of file rather than waiting for something to
    // read.
    child->input.reset();
    ExifToolRun run;
    const auto end = read_streams(child->output.get(), child->errors.get(), run.output, run.errors,
                                  Clock::now() + limit, [] { return false; });
    if (end == ReadEnd::TimedOut) {
        kill_and_reap(child->pid);
        return ExifToolRun{1, {}, std::string{kNoAnswerText}};
    }
    run.status = wait_status(child->pid);
    return run;
}

}  // namespace fl::files
