/*
 * Carries out the viewer's actions on the Mac by starting command-line programs. Trash and the
 * editor go through PhotoPrograms, whose result is turned into success or a message. The AirDrop
 * script has to stay alive while its sheet is open, so it is spawned directly, checked once after
 * look_after and, if still running, left to a detached thread that reaps it. Paths are escaped
 * before they enter AppleScript text.
 */
#include "app/viewer_desktop_macos.hpp"

#include "app/system_programs.hpp"
#include "files/file_basics.hpp"
#include "files/text_forms.hpp"
#include "platform/errors.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

// POSIX expects the program to declare this itself. It is passed to the spawn so that the script
// inherits the environment.
extern char** environ;

namespace fl::app {

namespace {

std::string trimmed_errors(std::string_view errors) { return std::string{files::trim_unicode(files::lossy_utf8(errors))}; }

// Reads to end of file; an error other than EINTR also ends it, with the text so far. A pipe
// reaches end of file only when every write end is closed, so this can block for as long as the
// child runs.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Whoever receives this must still wait for pid, or the ended child stays behind as a zombie.
struct ScriptChild {
    pid_t pid = -1;
    platform::UniqueFd errors;
};

// osascript with its standard error piped and the other two streams on /dev/null.
std::expected<ScriptChild, std::string> start_script(const std::string& script) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(platform::errno_text(errno));
    // Owned from here on, so every return closes them. Closing write_end in this process matters
    // on success too: otherwise read_all would never see end of file.
    platform::UniqueFd read_end{fds[0]}, write_end{fds[1]};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
    // Has to follow the duplication, since closing from 3 upward first would take write_end away
    // before it could be copied.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The strings own the writable characters argv points to, so texts must be complete before the
    // pointers are taken and must outlive the spawn.
    std::vector<std::string> texts{"osascript", "-e", script};
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int started = ::posix_spawnp(&pid, "osascript", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number, so started is translated here and not errno.
    if (started != 0) return std::unexpected(platform::errno_text(started));
    return ScriptChild{pid, std::move(read_end)};
}

class MacViewerDesktop final : public files::ViewerDesktop {
public:
    MacViewerDesktop(files::PhotoPrograms& programs, std::chrono::milliseconds look_after)
        : programs_(programs), look_after_(look_after) {}

    files::Answer<void> trash(const std::vector<std::string>& paths) override {
        auto run = programs_.run({"osascript", "-e", trash_script(paths)});
        if (!run) return files::failure(fmt::format("Could not move those photos to the Trash: {}", start_error(run.error())));
        if (auto failed = check_output_status(*run, "Could not move those photos to the Trash.")) return files::failure(*failed);
        return {};
    }

    // A Mac application is a bundle, which is a directory on disk.
    bool is_editor(const std::filesystem::path& editor) override { return files::is_folder(editor); }

    files::Answer<void> open_in_editor(const std::filesystem::path& editor, const std::vector<std::string>& paths) override {
        std::vector<std::string> argv{"open", "-a", editor.string()};
        argv.insert(argv.end(), paths.begin(), paths.end());
        auto run = programs_.run(argv);
        if (!run) return files::failure(fmt::format("Could not open the photo editor: {}", start_error(run.error())));
        if (auto failed = check_output_status(*run, "Could not open those photos in the editor.")) return files::failure(*failed);
        return {};
    }

    files::Answer<void> share_by_airdrop(const std::vector<std::filesystem::path>& staged) override {
        std::vector<std::string> paths;
        for (const auto& path : staged) paths.push_back(path.string());
        auto child = start_script(airdrop_script(paths));
        if (!child) return files::failure(fmt::format("Could not open AirDrop: {}", child.error()));
        // Blocks the calling thread. A script that fails early has normally ended by the time this
        // returns, so its error can still be reported.
        std::this_thread::sleep_for(look_after_);
        int status = 0;
        // With WNOHANG the result is 0 while the script still runs, its pid once it has ended, and
        // -1 on an error.
        const pid_t done = ::waitpid(child->pid, &status, WNOHANG);
        if (done < 0) return files::failure(fmt::format("Could not open AirDrop: {}", platform::errno_text(errno)));
        if (done == 0) {
            // The sheet is open and the script waits in its final delay: let it end on its own.
            std::thread([pid = child->pid, errors = std::move(child->errors)]() mutable {
                // Drained before the wait, because a script blocked on a full pipe would never
                // end.
                read_all(errors.get());
                int ended = 0;
                while (::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return {};
        }
        // A script killed by a signal has not exited in this sense, so it counts as a failure.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
        const auto errors = trimmed_errors(read_all(child->errors.get()));
        if (errors.empty()) return files::failure("Could not open AirDrop.");
        return files::failure(fmt::format("Could not open AirDrop: {}", errors));
    }

private:
    static std::string start_error(const files::LaunchFailure& failure) {
        return failure.not_found ? platform::errno_text(ENOENT) : failure.error;
    }

    // Held by reference, so it must outlive this object.
    files::PhotoPrograms& programs_;
    std::chrono::milliseconds look_after_;
};

}  // namespace

std::string applescript_file_list(const std::vector<std::string>& paths) {
    std::string list;
    for (const auto& path : paths) {
        if (!list.empty()) list += ", ";
        list += "POSIX file \"" + applescript_escaped(files::lossy_utf8(path)) + "\"";
    }
    return list;
}

std::string trash_script(const std::vector<std::string>& paths) {
    return "tell application \"Finder\" to delete {" + applescript_file_list(paths) + "}";
}

// The error line makes the script fail with a message that share_by_airdrop can report. The final
// delay keeps the process alive for 180 seconds after the sheet is requested, which is why a
// script still running after look_after counts as success.
std::string airdrop_script(const std::vector<std::string>& staged) {
    return "use framework \"AppKit\"\n"
           "set theItems to {" + applescript_file_list(staged) + "}\n"
           "set theService to current application's NSSharingService's sharingServiceNamed:\"com.apple.share.AirDrop.send\"\n"
           "if theService is missing value then error \"AirDrop is not available on this Mac\"\n"
           "theService's performWithItems:theItems\n"
           "delay 180\n";
}

std::optional<std::string> check_output_status(const platform::ProcessResult& output, std::string_view message) {
    if (output.succeeded()) return std::nullopt;
    // Trimmed before the test, so output of nothing but whitespace counts as none.
    const auto errors = trimmed_errors(output.errors);
    if (errors.empty()) return std::string{message};
    return fmt::format("{}: {}", message, errors);
}

std::unique_ptr<files::ViewerDesktop> make_macos_viewer_desktop(files::PhotoPrograms& programs,
                                                                std::chrono::milliseconds look_after) {
    return std::make_unique<MacViewerDesktop>(programs, look_after);
}

}  // namespace fl::app
