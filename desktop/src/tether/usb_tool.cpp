/*
 * Launches the USB camera tool and feeds its output into the tether state. The start creates a
 * pipe, spawns the tool on the write end and gives the read end to a detached thread, which cuts
 * the stream into lines and applies each under the start's generation. The caller receives the
 * child process and is the one to stop it; the reader is never joined and ends with the stream.
 */
#include "tether/usb_tool.hpp"

#include "platform/utf8.hpp"
#include "tether/usb_helper_event.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

#ifndef FL_CAMLINK_TARGET
#define FL_CAMLINK_TARGET "aarch64-apple-darwin"
#endif

namespace fl::tether {

namespace {

std::string spawn_failure(int error) { return fmt::format("Could not start USB tethering ({})", std::strerror(error)); }

// posix_spawn with stdout on the pipe, stderr on the null device and every descriptor from 3 up
// closed in the child, whatever flags a library opened them with. The tool starts with no signal
// blocked and SIGPIPE at its default, so a closed pipe ends it as it would any program.
std::expected<pid_t, int> spawn_tool(const std::vector<std::string>& argv, int output_write_end) {
    // Actions run in the order they are added, so closing from 3 up must come last, after the pipe
    // has been copied to descriptor 1. That copy does not carry the close-on-exec flag and so
    // survives into the tool.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output_write_end, STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t signals;
    // The attributes copy each set, so one variable serves first as the empty mask and then, with
    // SIGPIPE added, as the set of defaults. Neither takes effect without its flag below.
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the call; posix_spawn does not modify the
    // strings, it only lacks const in its signature.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The error number is the return value, not errno. The first argument is used as a path, with
    // no search through PATH.
    const int failed = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (failed != 0) return std::unexpected(failed);
    return pid;
}

}  // namespace

std::string usb_tool_file_name() { return std::string{"camlink-"} + FL_CAMLINK_TARGET; }

std::expected<ChildProcess, std::string> start_usb_tool(const UsbToolStart& start, UsbReaderContext reader) {
    const std::filesystem::path tool = start.executable.parent_path() / usb_tool_file_name();
    std::error_code probe_error;
    // An empty executable would leave a bare file name to be looked up in the current directory.
    // The error_code overload makes a failed probe count as absent instead of throwing.
    if (start.executable.empty() || !std::filesystem::exists(tool, probe_error))
        return std::unexpected("USB tethering is not included in this copy of Ferry Lane.");

    int ends[2];
    // Close-on-exec from the start keeps a child spawned at the same moment by another thread from
    // inheriting the write end, which would hold the stream open after the tool has ended.
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(spawn_failure(errno));
    platform::UniqueFd read_end{ends[0]}, write_end{ends[1]};
    const std::vector<std::string> argv{tool.string(), start.folder.string(), start.delete_from_card ? "delete" : "keep",
                                        std::to_string(start.session_start)};
    const auto pid = spawn_tool(argv, write_end.get());
    if (!pid) return std::unexpected(spawn_failure(pid.error()));
    write_end.reset();  // the child's copy is the only writer, so its end ends the stream
    ChildProcess child{*pid, {}};

    try {
        // The context and the read end are moved into the thread, so it needs nothing from this
        // call once detached.
        std::thread(read_usb_helper_output, std::move(reader), std::move(read_end), start.generation).detach();
    } catch (const std::system_error& error) {
        // The tool is already running when thread creation fails, and the caller gets no handle to
        // it, so it has to be ended here.
        child.kill_and_reap();
        return std::unexpected(fmt::format("Could not start USB tethering ({})", error.code().message()));
    }
    return child;
}

void read_tool_lines(int fd, const std::function<void(std::string_view)>& on_line) {
    std::string line;
    bool overlong = false;  // dropping the rest of a line past the cap
    const auto finish = [&] {
        // UTF-8 is checked on the complete line, since a read may end in the middle of a
        // character.
        if (!overlong && platform::is_valid_utf8(line)) {
            std::string_view text{line};
            if (text.ends_with('\r')) text.remove_suffix(1);
            on_line(text);
        }
        line.clear();
        overlong = false;
    };
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::string_view chunk{buffer, static_cast<std::size_t>(got)};
        // One read may hold several lines or only part of one: "ab\ncd" finishes "ab" and keeps
        // "cd" for the next read to continue.
        while (!chunk.empty()) {
            const auto end = chunk.find('\n');
            const auto piece = chunk.substr(0, end);
            if (!overlong) line.append(piece);
            // A line of exactly 65536 bytes passes and one byte more drops it; a "\r" counts too.
            // Testing after each piece keeps the buffer within the cap plus one read.
            if (line.size() > kMaxToolLine) {
                overlong = true;
                line.clear();
            }
            if (end == std::string_view::npos) break;
            finish();
            chunk.remove_prefix(end + 1);
        }
    }
    // A stream that ended right after a line feed has nothing left here, so no empty line is
    // reported.
    if (!line.empty() || overlong) finish();
}

// Taking the context and the descriptor by value keeps the state and the event sink alive until
// the last line has been handled.
void read_usb_helper_output(UsbReaderContext context, platform::UniqueFd output, std::uint32_t generation) {
    read_tool_lines(output.get(), [&](std::string_view line) {
        apply_usb_helper_event(*context.state, *context.events, *context.clock, line, generation);
    });
}

}  // namespace fl::tether
