/*
 * Opens or reuses the windows for sharing and watching a folder, and brings the main window
 * forward. Requests come from other threads, through ShellWindowTasks or post_watch_setup, and are
 * posted as closures to the UI thread, where the functions taking a Shell do the work. A folder
 * reaches the page as JavaScript globals: by start script in a new window, or by an evaluated
 * script and an event in an open one.
 */
#include "app/finder_windows.hpp"

#include "app/app_context.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace fl::app {

namespace {

// The labels are the keys by which an open window is found again, so creation and lookup must use
// the same one.
constexpr std::string_view share_label = "finder-share";
constexpr std::string_view watch_label = "finder-watch";
constexpr std::string_view watch_title = "Watch Folder Setup";

// What a window built here shares with the watch window: the app's page, no other windows.
shell::WindowOptions finder_window_options(std::string_view label, std::string title, shell::Size size,
                                           shell::Size minimum, std::string start_script) {
    shell::WindowOptions options;
    options.label = std::string{label};
    options.address = "index.html";
    options.title = std::move(title);
    options.inner_size = size;
    options.min_size = minimum;
    options.start_scripts = {std::move(start_script)};
    options.on_new_window = [](const std::string&) { return shell::NewWindowAnswer::Deny; };
    return options;
}

void bring_forward(shell::Window& window) {
    window.show();
    window.unminimize();
    window.focus();
}

// Holds a share of the events object, so that it can still be posted to for as long as the drive
// keeps this object.
class ShellWindowTasks final : public finder::FinderWindowTasks {
public:
    explicit ShellWindowTasks(std::shared_ptr<ShellEvents> events) : events_(std::move(events)) {}

    void show_share_window(std::string path) override {
        // The prefix is needed: inside the class the plain name would find the member function,
        // which takes no Shell. The path is moved into the closure because the task runs after
        // this call has returned.
        post([path = std::move(path)](shell::Shell& shell) { app::show_share_window(shell, path); });
    }
    void open_watch_setup(finder::WatchSetupTask task) override {
        post([task = std::move(task)](shell::Shell& shell) { show_watch_setup(shell, task); });
    }
    void bring_main_window_forward() override {
        post([](shell::Shell& shell) { app::bring_main_window_forward(shell); });
    }

private:
    void post(std::function<void(shell::Shell&)> task) {
        // Without an events object the task is dropped, and a refused post is not reported.
        // post_watch_setup is the way for a caller that must know.
        if (events_) events_->post(std::move(task));
    }
    std::shared_ptr<ShellEvents> events_;
};

}  // namespace

// The result is also used as a JavaScript string literal. Quotes and backslashes in a path are
// escaped, so a folder named a"b becomes "a\"b" and cannot end the statement early.
std::string json_text(std::string_view text) {
    try {
        // dump throws on text that is not valid UTF-8, which a file name may be.
        return nlohmann::json(std::string{text}).dump();
    } catch (const nlohmann::json::exception&) {
        return "\"\"";
    }
}

std::string watch_setup_script(const finder::WatchSetupTask& task) {
    const bool relays = task.relay == "copy" || task.relay == "move";
    // The event comes last, so a page that listens for it finds all the globals already set. The
    // relay is written as a quoted string in both cases, and the relay folder is passed on even
    // when the relay is "off".
    return fmt::format(
        "window.__finderWatchNotifications = true; window.__finderWatchPath = {}; window.__finderWatchFor = {}; "
        "window.__finderWatchNested = {}; window.__finderWatchRelay = {}; window.__finderWatchRelayFolder = {}; "
        "window.dispatchEvent(new CustomEvent('finder-watch-folder'));",
        json_text(task.path), task.seconds, task.nested ? "true" : "false", relays ? json_text(task.relay) : "\"off\"",
        json_text(task.relay_folder));
}

void show_share_window(shell::Shell& shell, const std::string& path) {
    const std::string path_json = json_text(path);
    if (auto window = shell.window(share_label)) {
        // An open page hears of the new path twice, by this page event and by the shell event
        // below. A new window needs neither, as its start script sets the global.
        window->evaluate(fmt::format(
            "window.__finderSharePath = {}; window.dispatchEvent(new CustomEvent('finder-share-path'));", path_json));
        shell.emit("finder-share-request", {{"path", path}});
        bring_forward(*window);
        return;
    }
    auto made = shell.create_window(finder_window_options(share_label, "Share Folder", {600, 780}, {480, 560},
                                                          fmt::format("window.__finderSharePath = {};", path_json)));
    // The request was posted and has no caller waiting for a result, so a failure goes to the
    // error stream.
    if (!made) {
        std::fprintf(stderr, "[finder] share window: %s\n", made.error().c_str());
        return;
    }
    (*made)->show();
    (*made)->focus();
}

void show_watch_setup(shell::Shell& shell, const finder::WatchSetupTask& task) {
    // One script serves both ways: evaluated in a window that is open, or given as the start
    // script of a new one.
    const std::string script = watch_setup_script(task);
    if (auto window = shell.window(watch_label)) {
        window->set_title(std::string{watch_title});
        window->evaluate(script);
        bring_forward(*window);
        return;
    }
    auto made = shell.create_window(
        finder_window_options(watch_label, std::string{watch_title}, {440, 960}, {380, 760}, script));
    if (!made) {
        std::fprintf(stderr, "[finder] watch window: %s\n", made.error().c_str());
        return;
    }
    (*made)->show();
    (*made)->focus();
}

void bring_main_window_forward(shell::Shell& shell) {
    auto window = shell.window("main");
    // With no main window there is nothing to raise, and none is created here.
    if (!window) return;
    window->unminimize();
    window->show();
    window->focus();
}

std::expected<void, std::string> post_watch_setup(AppContext& app, finder::WatchSetupTask task) {
    // A missing events object and a refused post give the same error. The task is moved into the
    // closure, as it runs after this function has returned.
    const bool posted = app.events && app.events->post([task = std::move(task)](shell::Shell& shell) {
        show_watch_setup(shell, task);
    });
    if (!posted) return std::unexpected("Could not open the watch window: the application is closing.");
    return {};
}

std::shared_ptr<finder::FinderWindowTasks> make_shell_window_tasks(AppContext& app) {
    return std::make_shared<ShellWindowTasks>(app.events);
}

}  // namespace fl::app
