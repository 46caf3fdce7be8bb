// The viewer's actions on a Linux desktop: the freedesktop Trash through GIO, an editor that is
// a program or a .desktop file, and no AirDrop (the copies are staged, then the answer is what a
// Mac without the sharing service gives).
#include "files/file_basics.hpp"
#include "files/viewer_actions.hpp"
#include "platform/detached_spawn.hpp"

#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace fl::files {

namespace {

// Lets unique_ptr drop its one GObject reference on every return path.
struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};

bool is_desktop_file(const std::filesystem::path& path) { return path.extension() == ".desktop" && is_file(path); }

// Takes ownership: the error is freed here and must not be used afterwards. A null error gives an
// empty text, which trash answers with a message that has no detail.
std::string take_message(GError* error) {
    std::string text = error != nullptr ? error->message : "";
    if (error != nullptr) g_error_free(error);
    return text;
}

Answer<void> launch_desktop_file(const std::filesystem::path& editor, const std::vector<std::string>& paths) {
    std::unique_ptr<GDesktopAppInfo, GObjectRelease> app{g_desktop_app_info_new_from_filename(editor.c_str())};
    if (!app) return failure("Could not open the photo editor: that application file cannot be read");
    GList* files = nullptr;
    // Prepending in reverse keeps the caller's order: c, then b, then a gives a, b, c. It also
    // avoids the walk to the end of the list that each append would make.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) files = g_list_prepend(files, g_file_new_for_path(it->c_str()));
    GError* error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(app.get()), files, nullptr, &error);
    // The launch does not take over the list, so the files are released here, before the result is
    // tested, to cover success and failure alike.
    g_list_free_full(files, g_object_unref);
    if (!launched) return failure(fmt::format("Could not open those photos in the editor.: {}", take_message(error)));
    return {};
}

class LinuxViewerDesktop final : public ViewerDesktop {
public:
    Answer<void> trash(const std::vector<std::string>& paths) override {
        // Photos are moved one by one, and the first failure ends the loop; those before it stay
        // in the Trash.
        for (const auto& path : paths) {
            std::unique_ptr<GFile, GObjectRelease> file{g_file_new_for_path(path.c_str())};
            GError* error = nullptr;
            if (!g_file_trash(file.get(), nullptr, &error)) {
                const auto message = take_message(error);
                return failure(message.empty() ? std::string{"Could not move those photos to the Trash."}
                                               : fmt::format("Could not move those photos to the Trash.: {}", message));
            }
        }
        return {};
    }

    bool is_editor(const std::filesystem::path& editor) override {
        // A .desktop file needs no execute permission, since GIO reads it and starts the program
        // it describes. Any other file must be executable by this user.
        return is_desktop_file(editor) || (is_file(editor) && ::access(editor.c_str(), X_OK) == 0);
    }

    Answer<void> open_in_editor(const std::filesystem::path& editor, const std::vector<std::string>& paths) override {
        // This test comes first because is_editor also accepts .desktop files that are not
        // executable, and those cannot be spawned as programs.
        if (is_desktop_file(editor)) return launch_desktop_file(editor, paths);
        std::vector<std::string> argv{editor.string()};
        // The editor gets all photos as arguments of a single process, in the order given.
        argv.insert(argv.end(), paths.begin(), paths.end());
        auto started = platform::spawn_detached(argv);
        if (!started) return failure(fmt::format("Could not open the photo editor: {}", started.error()));
        reap_later(*started);
        return {};
    }

    Answer<void> share_by_airdrop(const std::vector<std::filesystem::path>&) override {
        return failure("Could not open AirDrop: AirDrop is not available on this Mac");
    }

private:
    // The editor outlives the call; a thread of its own reaps it so it never lingers as a zombie.
    static void reap_later(pid_t pid) {
        // The pid is captured by value because the detached thread runs on after this function has
        // returned.
        std::thread([pid] {
            int status = 0;
            // Only an interrupted wait is repeated; an exited child or any other error ends the
            // thread.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
};

}  // namespace

ViewerDesktop& system_viewer_desktop() {
    // Built on the first call and shared by all callers; the class has no data members, so they
    // share no state through it.
    static LinuxViewerDesktop desktop;
    return desktop;
}

}  // namespace fl::files
