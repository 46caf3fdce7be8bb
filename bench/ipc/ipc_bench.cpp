// IPC benchmark in the real shell: a no-op command's round trip over 1,000 calls (p50, p99)
// and one 10 MB Base64 payload through invoke, beside the same exchange over a plain loopback
// WebSocket (the peer) in the same web view. Prints each figure beside the peer's, ratio > 1 when ours is better.
//
//   ipc_bench PEER_URL MEASURE_JS
#include "config/compiled_config.hpp"
#include "config/web_assets.hpp"
#include "platform/state_file.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/plugins/registry.hpp"

#include "../lib/figure.hpp"

#include <fmt/format.h>


using namespace fl;
using namespace std::chrono_literals;

namespace {

std::expected<shell::Json, std::string> run(shell::gtk::GtkShell& gtk, shell::Window& window, const std::string& body) {
    std::optional<std::expected<shell::Json, std::string>> result;
    window.evaluate_with_result(body, [&](std::expected<shell::Json, std::string> r) { result = std::move(r); });
    if (!gtk.run_until([&] { return result.has_value(); }, 300s)) return std::unexpected("timed out");
    return *result;
}

void print(std::string_view what, double ours, double peer) {
    bench::figure(fmt::format("IPC {}", what), "ms", ours, "loopback WebSocket", peer, bench::Better::Lower);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: ipc_bench PEER_URL MEASURE_JS\n", stderr);
        return 2;
    }
    const std::string measure = platform::read_state_file(argv[2]);
    if (measure.empty()) return 2;

    shell::ShellBuilder builder;
    shell::plugins::register_plugins(builder, {std::make_shared<shell::plugins::ScriptedDialogs>(),
                                               std::make_shared<shell::plugins::RecordedNotifications>(), "/nonexistent"});
    // Both commands answer at once: the figure is the bridge's, not a handler's.
    builder.command_handler([](shell::Invocation& call) {
        call.responder.ok();
        return true;
    });
    auto config = std::make_shared<const config::CompiledConfig>(config::build_compiled_config(config::web_assets()));
    auto made = shell::gtk::GtkShell::create(std::move(builder), config);
    if (!made || !(*made)->start()) return 1;
    auto& gtk = **made;

    bool loaded = false;
    shell::WindowOptions options;
    options.label = "main";
    options.on_page_load = [&](const std::string&, shell::PageLoad stage) { loaded = stage == shell::PageLoad::Finished; };
    auto window = gtk.create_window(options);
    if (!window || !gtk.run_until([&] { return loaded; }, 30s)) return 1;

    auto ours = run(gtk, **window, measure + "\nreturn await measure((c, a) => window.__FERRY_LANE__.invoke(c, a));");
    loaded = false;
    (*window)->navigate(argv[1]);
    if (!gtk.run_until([&] { return loaded; }, 30s)) return 1;
    auto peer = run(gtk, **window, measure + "\nreturn await measure(await window.peerCall);");
    if (!ours || !peer) {
        fmt::print(stderr, "benchmark failed: {}\n", !ours ? ours.error() : peer.error());
        return 1;
    }
    fmt::print("IPC: shell invoke vs. loopback WebSocket, same web view\n");
    print("no-op round trip p50", (*ours)["p50"], (*peer)["p50"]);
    print("no-op round trip p99", (*ours)["p99"], (*peer)["p99"]);
    print("10 MB Base64 payload", (*ours)["big"], (*peer)["big"]);
    return 0;
}
