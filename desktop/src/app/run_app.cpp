/*
 * Builds the process-wide objects, the configuration and the shell, in that order, then runs the
 * event loop and returns its exit code. The app context is declared before the builder and the
 * shell, so it outlives the handlers that capture it by reference. An error before the loop is
 * printed to stderr and ends the run early with a nonzero status.
 */
#include "app/dispatcher.hpp"
#include "app/shell_commands.hpp"
#include "app/setup.hpp"
#include "config/compiled_config.hpp"
#include "config/web_assets.hpp"
#include "platform/paths.hpp"
#include "shell/gtk/desktop_backends.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/plugins/registry.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace fl::app {

namespace {

// After an update the running file is replaced, so the path is taken now, not at relaunch.
std::filesystem::path own_executable() {
    // Once the file is unlinked, Linux reports this link with " (deleted)" appended, a path that
    // could no longer be started. The error_code overload keeps a failed read from throwing.
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : path;
}

int run_failed(const std::string& why) {
    fmt::print(stderr, "error while running the application: {}\n", why);
    return 101;
}

}  // namespace

int run_app() {
    platform::SystemClock clock;
    auto programs = make_system_programs();
    AsyncRuntime runtime(kAppIoThreads, kAppBlockingThreads);
    AppContext app(clock, *programs, runtime, hosts_from_settings());
    app.executable = own_executable();
    app.activity_keeper = platform::make_system_activity_keeper();

    auto config = config::build_on_configuration_thread([] { return config::build_compiled_config(config::web_assets()); });
    if (!config) {
        fmt::print(stderr, "{}\n", config.error());
        return config::configuration_failure_status;
    }

    shell::ShellBuilder builder;
    auto store = platform::application_support_folder((*config)->identifier);
    // When no support folder can be found, the plugins get an empty path and the start goes on.
    shell::plugins::register_plugins(
        builder, {std::make_shared<shell::gtk::GtkDialogs>(),
                  std::make_shared<shell::gtk::LibnotifyNotifications>(std::string{(*config)->product_name}),
                  store ? *store : std::filesystem::path{}});
    builder.setup([&app](shell::Shell& shell) { return setup_app(app, shell); });
    builder.command_handler([&app](shell::Invocation& call) { return dispatch_command(app, call); });
    builder.link_opener([&app](const std::string& url) { open_followed_link(app, url); });

    auto shell = shell::gtk::GtkShell::create(std::move(builder), *config);
    if (!shell) return run_failed(shell.error());
    if (auto started = (*shell)->start(); !started) return run_failed(started.error());
    const int code = (*shell)->run();
    // setup_app fills events. The detach comes before the locals are destroyed, and of those the
    // shell goes first, as it was declared last.
    if (app.events) app.events->detach();  // clock threads may still tick while the shell goes
    return code;
}

}  // namespace fl::app
