// Background-loop passes over one kept folder on the test service: one pass to fill the
// cache, then timed passes that find nothing new. Prints {"median_ms", "passes", "written"} as
// JSON, where written tells whether any state file changed during the timed passes.
// Arguments: the service's HTTPS port, the account's credential, the kept folder, the passes.
#include "bridge/asio.hpp"
#include "finder/bridge_loop.hpp"
#include "finder/bridge_state.hpp"
#include "platform/clock.hpp"
#include "platform/stop_signal.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Drops every event, which lets the state run without an application to receive them.
class NoEvents final : public fl::platform::EventSink {
public:
    void emit_all(std::string_view, const nlohmann::json&) override {}
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
};

// Runs one pass to its end on the calling thread. co_spawn only queues the coroutine; io.run()
// then drives it and returns when no work is left, so timing this call times the whole pass. Each
// pass gets its own io_context, because one that has run dry would need a restart before it could
// run again.
void run_pass(const std::shared_ptr<fl::finder::FinderBridgeState>& state, const fl::platform::StopReceiver& stop) {
    asio::io_context io;
    asio::co_spawn(io, fl::finder::run_bridge_pass(state, stop), asio::detached);
    io.run();
}

// Maps each entry directly inside the folder to its last write time. Comparing two such maps shows
// files that were added, removed or written again, even with the same content. A folder that
// cannot be opened gives an empty map.
std::map<std::string, std::filesystem::file_time_type> stamps(const std::filesystem::path& folder) {
    std::map<std::string, std::filesystem::file_time_type> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        found[entry.path().filename().string()] = entry.last_write_time(ignored);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SERVICE_HTTPS_PORT CREDENTIAL FOLDER PASSES\n", argv[0]);
        return 2;
    }
    const std::string port{argv[1]};
    fl::storage::StorageSession session;
    session.server_url = "https://storage.ferrylane.localhost:" + port;
    session.api_key = argv[2];
    session.app_token = argv[2];
    session.username = "bench";
    session.app_api_base = "https://app.ferrylane.localhost:" + port;
    // At least one pass is timed, so an argument of 0 becomes 1 and the median below always has an
    // element to pick.
    const int passes = std::max(1, std::stoi(argv[4]));

    NoEvents events;
    const auto support = std::filesystem::temp_directory_path() / ("fl-loop-bench-" + std::string{argv[2]});
    fl::finder::LoadedState loaded;
    // The kept folder is the only pin, and the rest of the loaded state stays at its defaults.
    loaded.pins = {{argv[3], "keep"}};
    auto state = fl::finder::make_finder_bridge_state(fl::finder::FinderApp{events, {}, {}}, fl::platform::system_clock(),
                                                      fl::finder::FinderBridgeState::Options{
                                                          std::string(64, 'b'), support, session, loaded, nullptr});
    fl::platform::StopSender stop;
    // This pass is left out of the times, and the stamps are taken only after it, so the files it
    // writes do not count as changes.
    run_pass(state, stop.receiver());
    const auto before = stamps(support);

    std::vector<double> times;
    for (int i = 0; i < passes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run_pass(state, stop.receiver());
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Compared once, after the last timed pass, so a write in any of them shows without adding to
    // the times.
    const bool written = stamps(support) != before;
    // With 10 passes the median is the element at index 5, the sixth fastest.
    std::printf("%s\n", nlohmann::json{{"median_ms", times[times.size() / 2]}, {"passes", passes}, {"written", written}}.dump().c_str());
    std::error_code ignored;
    std::filesystem::remove_all(support, ignored);
    return 0;
}
