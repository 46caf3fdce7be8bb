// Uploads files through the upload engine to the local test service and prints one JSON line
// {"seconds", "bytes", "files", "peakRssKiB"}: one large file (multipart), or every file of a
// folder with as many uploads at once as the concurrency given, as the Finder upload queue
// runs them.
//   upload_engine_bench STATE_JSON FILE_OR_FOLDER CONCURRENCY CREDENTIAL
#include "finder/bridge_state.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "storage/storage_upload.hpp"

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fl;

// The engine works on a bridge state, and that is built with an event sink; what is sent to this
// one goes nowhere.
struct NoEvents final : platform::EventSink {
    void emit_all(std::string_view, const nlohmann::json&) override {}
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
};

// Only the port comes from the state file, and the storage and app addresses differ just in their
// host. One credential serves as API key, app token and user name. Unreadable JSON throws here,
// before the clock starts.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: upload_engine_bench STATE_JSON FILE_OR_FOLDER CONCURRENCY CREDENTIAL\n", stderr);
        return 2;
    }
    const auto session = bench_session(argv[1], argv[4]);
    std::vector<std::filesystem::path> files;
    // A folder gives one upload for each entry, a single file a list of one. In an empty folder no
    // worker is started, and the run reports 0 files.
    if (std::filesystem::is_directory(argv[2])) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[2])) files.push_back(entry.path());
    } else {
        files.emplace_back(argv[2]);
    }
    const auto workers = static_cast<std::size_t>(std::stoul(argv[3]));

    NoEvents events;
    auto state = finder::make_finder_bridge_state(finder::FinderApp{events, {}, {}}, platform::system_clock(),
                                                  finder::FinderBridgeState::Options{std::string(64, 'a'), {}, session, {}, {}});
    asio::io_context io;
    // The next index to upload, shared by all workers. With two workers and three files they take
    // 0 and 1, whoever finishes first takes 2, and after that each draws 3 or more and stops.
    // Being atomic, it never hands out the same file twice.
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    std::uint64_t bytes = 0;
    // Sizes are added up before the clock starts, and they cover every file, whether or not its
    // upload succeeds.
    for (const auto& file : files) bytes += std::filesystem::file_size(file);

    const auto started = std::chrono::steady_clock::now();
    // No more workers than files: a concurrency of 8 with 3 files starts 3.
    for (std::size_t w = 0; w < std::min(workers, files.size()); ++w) {
        // Spawning only queues the coroutine; it first runs once io.run() is called below. It
        // holds references to main's locals, which stay alive because every thread running io is
        // joined before main returns.
        asio::co_spawn(io, [&]() -> asio::awaitable<void> {
            for (std::size_t i = next++; i < files.size(); i = next++) {
                storage::UploadRequest request{"/Storage/bench/" + files[i].filename().string(), files[i], std::nullopt,
                                               std::filesystem::file_size(files[i]), storage::QuotaCheck::Skip};
                auto result = co_await storage::upload_to_storage(state, session, std::move(request));
                // A failed upload is reported and counted, and the worker goes on to the next
                // file, so one failure does not lower the concurrency for the rest.
                if (!result) {
                    std::fprintf(stderr, "upload failed: %s\n", result.error().message.c_str());
                    ++failures;
                }
            }
        }, asio::detached);
    }
    // Three threads and the main one run the same io_context, so 16 concurrent uploads share four
    // threads. They start after the workers are queued, because run() returns at once when there
    // is no work. It returns again when the last worker has ended.
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back([&] { io.run(); });
    io.run();
    for (auto& thread : threads) thread.join();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // An ordered object keeps the keys as written here; the plain json type would sort them by
    // name.
    const nlohmann::ordered_json line = {{"seconds", seconds.count()},
                                         {"bytes", bytes},
                                         {"files", files.size()},
                                         {"peakRssKiB", usage.ru_maxrss},
                                         {"slots", state->pacer->transfer_slots()}};
    std::puts(line.dump().c_str());
    return failures.load() == 0 ? 0 : 1;
}
