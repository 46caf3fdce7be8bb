#pragma once
// The one-time setup step and the process entry. Setup takes the single-instance lock, registers
// the managed records, turns app napping off, builds the three windows and the tray icon, and
// installs their handlers. run_app builds the configuration on a thread of its own, runs the
// shell and returns the process's exit status.
#include "app/app_context.hpp"
#include "shell/shell.hpp"

#include <expected>
#include <functional>
#include <string>

namespace fl::app {

shell::WindowOptions main_window_options();
shell::WindowOptions status_bar_window_options(AppContext& app);
shell::TrayOptions tray_options(AppContext& app);

// How setup ends the process when the lock is taken: flushes and exits with the status.
using ProcessExit = std::function<void(int status)>;
void exit_now(int status);

// The setup step. When the lock cannot be taken it writes "[companion-lock] {why}", shows the
// critical alert, waits for it and calls exit_process(1); the error it then returns is only
// seen by a test whose exit_process returns.
std::expected<void, std::string> setup_app(AppContext& app, shell::Shell& shell, const ProcessExit& exit_process = exit_now);

int run_app();

}  // namespace fl::app
