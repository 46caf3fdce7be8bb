// Test-only host: the shell core with the real grant check, the six plug-ins and the command
// handler, served to a browser through the loopback transport. Prints "listening {port}" and
// serves until its standard input closes.
//
//   loopback_host STORE_FOLDER
#include "config/compiled_config.hpp"
#include "config/web_assets.hpp"
#include "loopback_transport.hpp"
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
    shell::ShellBuilder builder;
    auto dialogs = std::make_shared<shell::plugins::ScriptedDialogs>();
    shell::plugins::register_plugins(builder, {dialogs, std::make_shared<shell::plugins::RecordedNotifications>(), argv[1]});
    // Until the application's dispatcher exists, one command stands in for it so browser
    // tests can see a call pass the grants and reach a handler.
    builder.command_handler([](shell::Invocation& call) {
        if (call.command != "transfer_board_snapshot") return false;
        call.responder.ok(shell::Json{{"active", shell::Json::array()}, {"caller", call.caller.window_label}});
        return true;
    });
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
    return 0;
}
