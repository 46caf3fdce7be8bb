// Times tether_image_preview beside vipsthumbnail and ImageMagick doing the same previews as
// processes in the same run, and prints each pair with the ratio of times and of peak memory
// (> 1: ours is better).
#include "files/photo_preview.hpp"
#include "platform/process_runner.hpp"
#include "../lib/figure.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using fl::files::CachedOnly;

// An odd count, so the median is a run that really took place: of three sorted times, the one at
// index 1.
constexpr int kRuns = 3;

// Stops the benchmark when a tool cannot be run or exits with anything but 0, so a failed peer
// never passes for a fast one. The message takes the program's name from the request, because argv
// has been moved into it by then.
void run_or_throw(std::vector<std::string> argv) {
    fl::platform::ProcessRequest request;
    request.argv = std::move(argv);
    auto result = fl::platform::system_process_runner().run(request);
    if (!result || result->exit_status != 0)
        throw std::runtime_error(fmt::format("{} failed: {}", request.argv.front(), result ? result->errors : result.error()));
}

// Sorts the times and takes the one at size / 2: index 1 of 3, index 0 of 1, and for 20 runs index
// 10, the upper of the two middle ones. It needs at least one run. An exception from fn passes
// straight through, and no figure is returned.
double median_ms(int runs, const std::function<void()>& fn) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto started = Clock::now();
        fn();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// The resident size of this process now, in MiB.
double resident_mib() {
    // The first two fields of statm are total and resident size, both in pages; the first is read
    // only to reach the second. With 4096-byte pages, 25600 resident pages give 100 MiB.
    std::ifstream statm{"/proc/self/statm"};
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Linux gives ru_maxrss in KiB, hence the single division. For RUSAGE_CHILDREN it is the largest
// single child waited for, not the sum of them all.
double peak_mib(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Owns the temporary folder for the whole run and removes it with all its contents at the end.
// TMPDIR is pointed at it too, so that temporary files of this process and its children that
// follow that variable land there and go with it.
struct Scratch {
    fs::path path;
    Scratch() {
        // mkdtemp writes the final name over the XXXXXX in place, so it needs a writable string,
        // and path is taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "fl-bench-previews-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~Scratch() { fs::remove_all(path); }
};

// A 6000×4000 photo with grain, so the decoder has real work.
fs::path make_photo(const fs::path& folder) {
    const auto noise = folder / "noise.v", grey = folder / "grey.v", colour = folder / "colour.v";
    // The noise centres on 128 with a spread of 40. The cast brings it to 8 bits a sample, and
    // joining the band to itself three times gives an image with three equal channels, which the
    // JPEG is saved from.
    run_or_throw({"vips", "gaussnoise", noise.string(), "6000", "4000", "--mean", "128", "--sigma", "40"});
    run_or_throw({"vips", "cast", noise.string(), grey.string(), "uchar"});
    run_or_throw({"vips", "bandjoin", fmt::format("{} {} {}", grey.string(), grey.string(), grey.string()), colour.string()});
    const auto jpeg = folder / "photo.jpg";
    run_or_throw({"vips", "copy", colour.string(), jpeg.string() + "[Q=90]"});
    fs::remove(noise);
    fs::remove(grey);
    return jpeg;
}

// Removes the cached preview for this photo and edge first, so that each call has to convert.
// Without that, the second and third runs of a median would time the cache. A failure throws
// rather than counting as a quick answer.
std::string ours(const fs::path& photo, unsigned edge) {
    if (auto cache = fl::files::preview_cache_path(photo.string(), edge)) fs::remove(*cache);
    auto answer = fl::files::tether_image_preview({fl::files::system_image_converter(), fl::files::shared_exiftool()},
                                                  photo.string(), edge, CachedOnly::No);
    if (!answer) throw std::runtime_error(answer.error());
    return *answer;
}

// Our preview is a call inside this process, while each peer run also pays for starting its
// program. All three fit the photo into a square of the given edge: at 560, a 6000×4000 photo
// comes out about 560×373. The peers overwrite the same peer.jpg on every run.
void compare(const fs::path& folder, const fs::path& photo, std::string_view kind, unsigned edge) {
    const auto out = (folder / "peer.jpg").string();
    const double mine = median_ms(kRuns, [&] { ours(photo, edge); });
    const double vips = median_ms(kRuns, [&] {
        run_or_throw({"vipsthumbnail", photo.string(), "-s", std::to_string(edge), "-o", out + "[Q=90,strip]"});
    });
    const double magick = median_ms(kRuns, [&] {
        run_or_throw({"/usr/bin/convert", photo.string(), "-thumbnail", fmt::format("{}x{}", edge, edge), "-quality", "90", out});
    });
    const auto label = fmt::format("{} preview at {} px", kind, edge);
    fl::bench::figure(label, "ms", mine, "vipsthumbnail", vips, fl::bench::Better::Lower);
    fl::bench::figure(label, "ms", mine, "convert", magick, fl::bench::Better::Lower);
}

}  // namespace

int main() {
    try {
        // Declared first inside the try, so TMPDIR is set before any tool runs, and the folder is
        // removed before the catch block prints its message.
        Scratch scratch;
        const auto jpeg = make_photo(scratch.path);
        const auto heic = scratch.path / "photo.heic", thumbed = scratch.path / "thumbed.heic";
        run_or_throw({"heif-enc", "-q", "70", "-p", "preset=ultrafast", jpeg.string(), "-o", heic.string()});
        // The same picture with an embedded thumbnail of 640 px, which is larger than the 560
        // preview but smaller than the 1600 one, so the two edges below fall on either side of it.
        run_or_throw({"heif-enc", "-q", "70", "-p", "preset=ultrafast", "-t", "640", jpeg.string(), "-o", thumbed.string()});
        fmt::print("24 MP photos, median of {} runs\n", kRuns);
        for (const unsigned edge : {560U, 1600U}) {
            compare(scratch.path, jpeg, "JPEG", edge);
            compare(scratch.path, heic, "HEIC", edge);
            compare(scratch.path, thumbed, "HEIC with thumbnail", edge);
        }
        // ru_maxrss is a high-water mark that never falls, so it is read here, before the parallel
        // and the 500-preview parts can raise it.
        fl::bench::figure("previews: peak memory (ours: whole process)", "MiB", peak_mib(RUSAGE_SELF),
                          "largest peer process", peak_mib(RUSAGE_CHILDREN), fl::bench::Better::Lower);

        // Four previews at once against four one after another.
        const double one_by_one = median_ms(1, [&] {
            for (int i = 0; i < 4; ++i) ours(jpeg, 1600);
        });
        // Each thread gets a photo of its own. The cache path depends on the photo's path, so four
        // threads on one file would delete and rewrite the same cached preview.
        std::vector<fs::path> copies;
        for (int i = 0; i < 4; ++i) {
            copies.push_back(scratch.path / fmt::format("copy-{}.jpg", i));
            fs::copy_file(jpeg, copies.back());
        }
        const double together = median_ms(1, [&] {
            // The jthreads join when the vector goes out of scope at the end of the lambda, so the
            // time covers all four previews.
            std::vector<std::jthread> threads;
            for (const auto& copy : copies) threads.emplace_back([&copy] { ours(copy, 1600); });
        });
        fmt::print("4 JPEG previews at 1600: one after another {:.1f} ms, 4 in parallel {:.1f} ms, throughput {:.2f}x\n",
                   one_by_one, together, one_by_one / together);

        // A hit against a conversion.
        const double conversion = median_ms(kRuns, [&] { ours(jpeg, 560); });
        // Leaves a finished preview in the cache. The timed calls below go to tether_image_preview
        // directly, since ours() would delete that entry before each one.
        ours(jpeg, 560);
        const double hit = median_ms(20, [&] {
            (void)fl::files::tether_image_preview({fl::files::system_image_converter(), fl::files::shared_exiftool()},
                                                  jpeg.string(), 560, CachedOnly::No);
        });
        fmt::print("cache hit {:.2f} ms against a conversion {:.1f} ms: {:.0f}x\n", hit, conversion, conversion / hit);

        // 500 previews of a smaller photo: the process must not grow.
        const auto small = scratch.path / "small.jpg";
        run_or_throw({"vipsthumbnail", jpeg.string(), "-s", "2000", "-o", small.string() + "[Q=90]"});
        std::vector<double> sizes;
        for (int i = 1; i <= 500; ++i) {
            ours(small, 560);
            // Samples at 100, 200 and so on up to 500, which gives the five values the printed
            // label names. They are there to be compared by eye; growth does not change the exit
            // code.
            if (i % 100 == 0) sizes.push_back(resident_mib());
        }
        fmt::print("resident size after 100, 200, 300, 400, 500 previews: {:.1f} MiB\n", fmt::join(sizes, ", "));
    } catch (const std::exception& error) {
        fmt::print(stderr, "bench_previews: {}\n", error.what());
        return 1;
    }
    return 0;
}
