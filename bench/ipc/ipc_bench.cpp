// IPC benchmark in the real shell: a no-op command's round trip over 1,000 calls (p50, p99)
// and one 10 MB Base64 payload through invoke, beside the same exchange over a plain loopback
// WebSocket (the peer) in the same web view. Prints each figure beside the peer's, ratio > 1 when ours is better.
//
//   ipc_bench PEER_URL MEASURE_JS
#include "config/compiled_config.hpp"
#include "config/embedded_file.hpp"
#include "platform/state_file.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/plugins/registry.hpp"

#include "../lib/figure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <vector>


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
    // Our side runs in a bare page of the app's own scheme, as the peer runs in a bare page of
    // its server: the web interface's own timers and renders would otherwise share the page's
    // thread with the measurement on our side only.
    static constexpr std::string_view bare_page = "<!doctype html><html><head><title>bench</title></head><body></body></html>";
    const config::EmbeddedFile page{"bench.html",
                                    {reinterpret_cast<const unsigned char*>(bare_page.data()), bare_page.size()},
                                    bare_page.size(), config::Stored::Plain};
    auto config = std::make_shared<const config::CompiledConfig>(
        config::build_compiled_config(std::span<const config::EmbeddedFile>{&page, 1}));
    auto made = shell::gtk::GtkShell::create(std::move(builder), config);
    if (!made || !(*made)->start()) return 1;
    auto& gtk = **made;

    bool loaded = false;
    shell::WindowOptions options;
    options.label = "main";
    options.address = "bench.html";
    options.on_page_load = [&](const std::string&, shell::PageLoad stage) { loaded = stage == shell::PageLoad::Finished; };
    auto window = gtk.create_window(options);
    if (!window || !gtk.run_until([&] { return loaded; }, 30s)) return 1;

    const auto load = [&](const std::string& address) {
        loaded = false;
        (*window)->navigate(address);
        return gtk.run_until([&] { return loaded; }, 30s);
    };
    // Rounds alternate between the two transports, who goes first changing every round: one
    // pass of each says more about the shared machine's moment than about the transports. The
    // payload's figure is the median of its rounds; the round trip's are taken further down.
    const int rounds = std::getenv("FL_BENCH_ROUNDS") ? std::max(1, std::atoi(std::getenv("FL_BENCH_ROUNDS"))) : 9;
    std::vector<shell::Json> ours, peer;
    const auto measure_ours = [&] {
        if (!load("bench.html")) return std::expected<shell::Json, std::string>(std::unexpected("the app page did not load"));
        return run(gtk, **window, measure + "\nreturn await measure((c, a) => window.__FERRY_LANE__.invoke(c, a));");
    };
    const auto measure_peer = [&] {
        if (!load(argv[1])) return std::expected<shell::Json, std::string>(std::unexpected("the peer page did not load"));
        return run(gtk, **window, measure + "\nreturn await measure(await window.peerCall);");
    };
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool ours_now = (side == 0) == (round % 2 == 0);
            auto result = ours_now ? measure_ours() : measure_peer();
            if (!result) {
                fmt::print(stderr, "benchmark failed: {}\n", result.error());
                return 1;
            }
            (ours_now ? ours : peer).push_back(std::move(*result));
        }
    }
    const auto median = [](const std::vector<shell::Json>& runs) {
        std::vector<double> values;
        for (const auto& r : runs) values.push_back(r["big"].get<double>());
        std::sort(values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    // The round trip's percentiles are taken over every round's batches together: a p99 of
    // one round's 100 batches is its second slowest batch, which says little on its own.
    const auto pooled = [](const std::vector<shell::Json>& runs) {
        std::vector<double> batches;
        for (const auto& r : runs)
            for (const auto& b : r["batches"]) batches.push_back(b.get<double>());
        std::sort(batches.begin(), batches.end());
        return batches;
    };
    const auto percentile = [](const std::vector<double>& sorted, double q) {
        const auto rank = static_cast<std::size_t>(q * static_cast<double>(sorted.size()));
        return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
    };
    const auto ours_batches = pooled(ours), peer_batches = pooled(peer);
    fmt::print("IPC: shell invoke vs. loopback WebSocket, same web view, {} alternating rounds ({} batches of 10 calls a side)\n",
               rounds, ours_batches.size());
    print("no-op round trip p50", percentile(ours_batches, 0.50), percentile(peer_batches, 0.50));
    print("no-op round trip p99", percentile(ours_batches, 0.99), percentile(peer_batches, 0.99));
    print("10 MB Base64 payload", median(ours), median(peer));
    return 0;
}
