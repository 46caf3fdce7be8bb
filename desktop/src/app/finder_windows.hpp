#pragma once
// The windows that Finder requests end in, built on the shell's UI thread: "Share Folder"
// (finder-share), "Watch Folder Setup" (finder-watch) and the main window brought forward. A
// window of either kind that is open already is reused: it gets its new folder by script and a
// page event instead of being built again.
#include "finder/window_tasks.hpp"
#include "shell/shell.hpp"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace fl::app {

struct AppContext;

// The text as a JSON string (the empty text's JSON when it cannot be encoded).
std::string json_text(std::string_view text);

// The globals script of the watch window for one folder; a relay other than "copy" or "move"
// is "off".
std::string watch_setup_script(const finder::WatchSetupTask& task);

// On the UI thread.
void show_share_window(shell::Shell& shell, const std::string& path);
void show_watch_setup(shell::Shell& shell, const finder::WatchSetupTask& task);
void bring_main_window_forward(shell::Shell& shell);

// Hands show_watch_setup to the UI thread; fails when the shell no longer takes work.
std::expected<void, std::string> post_watch_setup(AppContext& app, finder::WatchSetupTask task);

// The drive's window hand-off: each task posted to the UI thread, in order.
std::shared_ptr<finder::FinderWindowTasks> make_shell_window_tasks(AppContext& app);

}  // namespace fl::app
