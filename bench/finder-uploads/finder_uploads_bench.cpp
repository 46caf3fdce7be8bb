// Stages every file of a folder as the extension does (a hard link into the staging folder of
// the HOME given), enqueues them all at once through the upload job queue and waits until
// every job has ended. Prints one JSON line {"seconds", "bytes", "files", "failed", "slots"}.
//   finder_uploads_bench STATE_JSON FOLDER HOME CREDENTIAL
#include "finder/change_log.hpp"
#include "finder/upload_queue.hpp"
#include "finder/upload_staging.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fl;
namespace fs = std::filesystem;

// Building the bridge state takes an event sink. This one drops every event, so the run needs no
// window to receive them.
struct NoEvents final : platform::EventSink {
    void emit_all(std::string_view, const nlohmann::json&) override {}
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
};

storage::StorageSession bench_session(const std::string& state_file, const std::string& credential) {
    std::ifstream in(state_file);
    const auto ports = nlohmann::json::parse(in);
    const std::string port = std::to_string(ports["https"].get<int>());
    storage::StorageSession session;
    session.server_url = "https://storage.ferrylane.localhost:" + port;
    session.app_api_base = "https://app.ferrylane.localhost:" + port;
    session.api_key = credential;
    session.app_token = credential;
    session.username = credential;
    session.plan_key = "basic";
    return session;
}

// A job counts as unfinished while it has an entry in job_paths or in the queue's running list, so
// the wait in main ends only when both are empty.
bool busy(finder::FinderBridgeState& state) {
    return !state.job_paths.copy().empty() || !state.upload_queue.copy().running.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: finder_uploads_bench STATE_JSON FOLDER HOME CREDENTIAL\n", stderr);
        return 2;
    }
    ::setenv("HOME", argv[3], 1);
    // HOME has to be set before this call, because the staging folder is worked out from it.
    const fs::path staging = *finder::staging_folder();
    fs::create_directories(staging);
    std::vector<fs::path> files;
    // The folder is listed before the clock starts, so walking it is not part of the figure.
    for (const auto& entry : fs::directory_iterator(argv[2])) files.push_back(entry.path());

    NoEvents events;
    auto state = finder::make_finder_bridge_state(
        finder::FinderApp{events, {}, {}}, platform::system_clock(),
        finder::FinderBridgeState::Options{std::string(64, 'a'), fs::path{argv[3]} / "support", bench_session(argv[1], argv[4]), {}, {}});

    std::uint64_t bytes = 0;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The index makes each name unique within a run: file 0 becomes staged-100000, file 7
        // staged-100007. A link already there under that name makes create_hard_link throw, as
        // does a staging folder on another file system.
        const std::string id = "staged-" + std::to_string(100000 + i);
        fs::create_hard_link(files[i], staging / id);
        const std::uint64_t size = fs::file_size(files[i]);
        bytes += size;
        const finder::UploadJob job{id, "/Storage/bench/" + files[i].filename().string(), staging / id, size, true};
        if (!finder::write_upload_sidecar(job)) return 1;
        // The byte count, the uploading mark and the path's activity are recorded before the job
        // is queued, so they are in place however soon it starts.
        state->add_queued_bytes(size);
        finder::mark_uploading(*state, job.path, size);
        finder::begin_path_activity(*state, job.path);
        finder::enqueue_upload(*state, job);
    }
    while (busy(*state)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The loop above looks every 2 ms, so the time can include about one such pause after the last
    // job.
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;

    std::size_t failed = 0;
    // Failures are read from the final upload entries once nothing is running. One is enough for
    // exit code 1, but the JSON line is still printed.
    for (const auto& [path, entry] : state->uploads.copy()) failed += entry.state == "upload-failed" ? 1u : 0u;
    const nlohmann::ordered_json line = {{"seconds", seconds.count()}, {"bytes", bytes}, {"files", files.size()},
                                         {"failed", failed}, {"slots", state->pacer->transfer_slots()}};
    std::puts(line.dump().c_str());
    return failed == 0 ? 0 : 1;
}
