// Test-only host: the application as the desktop program builds it (setup step, plug-ins,
// command dispatcher), served to a browser through the loopback transport instead of the
// toolkit's windows. Prints "listening {port}" and serves until its standard input closes.
// Its single-instance lock and support folders live under HOME, which each test points at a
// folder of its own.
//
//   loopback_host STORE_FOLDER
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "config/compiled_config.hpp"
#include "config/web_assets.hpp"
#include "loopback_transport.hpp"
#include "platform/activity_keeper.hpp"
#include "shell/plugins/registry.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: loopback_host STORE_FOLDER\n", stderr);
        return 2;
    }
    using namespace fl;
    platform::SystemClock clock;
    auto programs = app::make_system_programs();
    app::AsyncRuntime runtime(2, 4);
    app::AppContext context(clock, *programs, runtime, app::hosts_from_settings());
    context.activity_keeper = platform::make_system_activity_keeper();

    shell::ShellBuilder builder;
    auto dialogs = std::make_shared<shell::plugins::ScriptedDialogs>();
    shell::plugins::register_plugins(builder, {dialogs, std::make_shared<shell::plugins::RecordedNotifications>(), argv[1]});
    builder.setup([&context](shell::Shell& shell) { return app::setup_app(context, shell); });
    builder.command_handler([&context](shell::Invocation& call) { return app::dispatch_command(context, call); });
    auto config = std::make_shared<const config::CompiledConfig>(config::build_compiled_config(config::web_assets()));
    testkit::LoopbackShell shell(std::move(builder), config);
    if (auto started = shell.start(); !started) {
        fmt::print(stderr, "[loopback] {}\n", started.error());
        return 1;
    }
    auto port = shell.listen();
    if (!port) {
        fmt::print(stderr, "[loopback] {}\n", port.error());
        return 1;
    }
    fmt::print("listening {}\n", *port);
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    if (context.events) context.events->detach();
    return 0;
}
