// Times measuring the caption cache (app_storage_usage) and pruning it (prune_caption_cache) over
// 50,000 files beside du -sb and find -delete of the same tree, and prints each pair with the
// ratio of their times (> 1: ours is faster).
#include "caption/caption_cache.hpp"
#include "platform/process_runner.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "../lib/figure.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 50'000;
constexpr int kRuns = 3;

// The peer's whole run, which must succeed.
void peer_run(std::vector<std::string> argv) {
    const std::string name = argv.front();
    fl::platform::ProcessRequest request;
    request.argv = std::move(argv);
    const auto done = fl::platform::system_process_runner().run(request);
    if (done && done->exit_status == 0) return;
    throw std::runtime_error(name + " failed");
}

double time_ms(const std::function<void()>& fn) {
    const auto started = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

double median(std::vector<double> times) {
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// 50,000 small files laid out as the page writes them: four fifths face thumbnails, the rest
// previews, each kind in its one folder.
void fill_cache(const fs::path& root) {
    const std::string bytes(1500, 'x');
    fs::create_directories(root / "thumbs");
    fs::create_directories(root / "previews");
    for (int i = 0; i < kFiles; ++i) {
        const fs::path folder = root / (i % 5 != 0 ? "thumbs" : "previews");
        const fs::path file = folder / fmt::format("key-{}.jpg", i);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size() - static_cast<std::size_t>(i % 700)) < 0) throw std::runtime_error("write failed");
        ::close(fd);
    }
}

}  // namespace

int main() {
    const fl::testing::TempFolder scratch{"fl-bench-caption-"};
    const fl::testing::ScopedEnv home{"HOME", scratch.path().string()};
    const fs::path root = scratch.path() / "Library/Application Support/Ferry Lane Desktop/caption-cache";
    fill_cache(root);
    fmt::print("caption cache of {} files\n", kFiles);

    std::vector<double> ours, peer;
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(time_ms([] {
            if (!fl::caption::storage_usage()) throw std::runtime_error("measuring failed");
        }));
        peer.push_back(time_ms([&] { peer_run({"du", "-sb", root.string()}); }));
    }
    fl::bench::figure("app_storage_usage over 50,000 files", "ms", median(ours), "du -sb", median(peer), fl::bench::Better::Lower);

    ours.clear();
    peer.clear();
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(time_ms([] {
            if (!fl::caption::prune_caption_cache(1)) throw std::runtime_error("pruning failed");
        }));
        fill_cache(root);
        peer.push_back(time_ms([&] { peer_run({"find", (root / "thumbs").string(), (root / "previews").string(), "-type", "f", "-delete"}); }));
        fill_cache(root);
    }
    fl::bench::figure("prune_caption_cache of 50,000 files", "ms", median(ours), "find -delete", median(peer), fl::bench::Better::Lower);
    return 0;
}
