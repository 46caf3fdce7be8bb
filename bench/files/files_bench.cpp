// Times our metadata reads, mark writes and folder listing beside the plain programs doing the
// same work in the same run, and prints each pair with the ratio of their times (> 1: ours is faster).
#include "files/exiftool.hpp"
#include "files/local_listing.hpp"
#include "files/metadata_commands.hpp"
#include "platform/process_runner.hpp"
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
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a command through the process runner and turns either way of failing into an exception: the
// runner's own error, or the error output of a program that ended with a non-zero status. A peer
// that did not do its work therefore ends the run instead of leaving a short time in the figures.
void run_or_throw(std::vector<std::string> argv) {
    fl::platform::ProcessRequest request;
    request.argv = std::move(argv);
    auto result = fl::platform::system_process_runner().run(request);
    if (!result || result->exit_status != 0)
        throw std::runtime_error(fmt::format("{} failed: {}", request.argv.front(), result ? result->errors : result.error()));
}

// The median of runs of fn, in milliseconds.
double median_ms(int runs, const std::function<void()>& fn) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto started = Clock::now();
        fn();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    // Sorting puts the middle run at index size / 2: the third of 5 runs, the eleventh of 21. One
    // slow run moves to the end and does not shift the figure. runs must be at least 1, since an
    // empty vector has no element to return.
    std::ranges::sort(times);
    return times[times.size() / 2];
}

void report(std::string_view label, double ours, std::string_view peer_name, double peer) {
    fl::bench::figure(label, "ms", ours, peer_name, peer, fl::bench::Better::Lower);
}

// Owns a fresh temporary folder for the length of the run. The destructor also runs when a
// benchmark throws, because main catches the exception and the stack unwinds through it.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "fl-bench-files-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and it holds the real folder name only after this call.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Scratch() { fs::remove_all(path); }
};

// Makes one tagged JPEG with vips and exiftool and copies it for the rest, so only two programs
// are started however many photos are wanted. For 500 the names run from photo-0000.jpg to
// photo-0499.jpg, and the files start out with identical metadata.
std::vector<std::string> make_photos(const fs::path& folder, int count) {
    fs::create_directories(folder);
    const auto first = folder / "photo-0000.jpg";
    run_or_throw({"vips", "black", first.string(), "640", "480"});
    run_or_throw({"exiftool", "-q", "-overwrite_original", "-IPTC:Caption-Abstract=Bench caption", "-XMP-dc:Subject=one",
                  "-XMP-dc:Subject=two", "-XMP-xmp:Rating=3", first.string()});
    std::vector<std::string> paths{first.string()};
    for (int i = 1; i < count; ++i) {
        const auto path = folder / fmt::format("photo-{:04}.jpg", i);
        fs::copy_file(first, path);
        paths.push_back(path.string());
    }
    return paths;
}

// Both sides read the same photos. Ours goes through the tool it is given, while the peer starts a
// new exiftool process for every batch.
void bench_reads(fl::files::ExifTool& tool, const std::vector<std::string>& photos, int runs) {
    const std::vector<std::string> args{"-json", "-n", "-m", "-a", "-G1", "-charset", "utf8", "-charset", "iptc=UTF8",
                                        "-Rating", "-ColorClass", "-ColorLabel", "-Label", "-Tagged", "-Caption-Abstract",
                                        "-Description", "-Headline", "-By-line", "-Creator", "-Credit", "-ObjectName",
                                        "-Title", "-City", "-Country-PrimaryLocationName", "-Country", "-Event",
                                        "-Keywords", "-Subject", "-CopyrightNotice", "-Rights", "-DateTimeOriginal",
                                        "-CreateDate", "-DateCreated"};
    const double ours = median_ms(runs, [&] {
        auto infos = fl::files::read_local_photo_info(tool, photos);
        // Fewer or more infos than photos counts as a failure, so a partial read cannot pass as a
        // fast one.
        if (!infos || infos->size() != photos.size()) throw std::runtime_error("our read failed");
    });
    const double peer = median_ms(runs, [&] {
        // The peer takes 60 photos per process. With 500 photos the batches start at 0, 60 and so
        // on up to 480, which makes nine processes, the last one reading 20 photos.
        for (std::size_t start = 0; start < photos.size(); start += 60) {
            std::vector<std::string> argv{"exiftool"};
            argv.insert(argv.end(), args.begin(), args.end());
            for (std::size_t i = start; i < std::min(photos.size(), start + 60); ++i) argv.push_back(photos[i]);
            run_or_throw(argv);
        }
    });
    report(fmt::format("read_local_photo_info ({} JPEGs)", photos.size()), ours, "exiftool", peer);
}

// Times each side as one total over all writes, not as a median of runs. Our writes come first and
// the peer then repeats the same photos and ratings in the same order.
void bench_writes(fl::files::ExifTool& tool, const std::vector<std::string>& photos, int writes) {
    const auto ours_started = Clock::now();
    for (int i = 0; i < writes; ++i) {
        // The modulo wraps round when there are more writes than photos. With 100 writes over 500
        // photos it never does, so each side writes photos 0 to 99 once.
        const auto& photo = photos[static_cast<std::size_t>(i) % photos.size()];
        // Ratings cycle from 1 to 5: write 0 sets 1, write 4 sets 5 and write 5 sets 1 again. The
        // answer must be "exiftool", so a write that reports anything else stops the benchmark.
        auto written = fl::files::apply_local_image_metadata(tool, photo, {{"rating", std::to_string(i % 5 + 1)}});
        if (!written || *written != "exiftool") throw std::runtime_error("our write failed");
    }
    const double ours = std::chrono::duration<double, std::milli>(Clock::now() - ours_started).count();
    const auto peer_started = Clock::now();
    for (int i = 0; i < writes; ++i) {
        const auto& photo = photos[static_cast<std::size_t>(i) % photos.size()];
        const auto rating = std::to_string(i % 5 + 1);
        run_or_throw({"exiftool", "-overwrite_original", "-P", "-charset", "iptc=UTF8", "-XMP-xmp:Rating=" + rating,
                      "-EXIF:Rating=" + rating, "-PhotoMechanic:Rating=" + rating, photo});
    }
    const double peer = std::chrono::duration<double, std::milli>(Clock::now() - peer_started).count();
    report(fmt::format("{} single mark writes", writes), ours, "exiftool", peer);
}

void bench_listing(const fs::path& folder, int files, int runs) {
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        // Names count down while files are created, from IMG_04000.jpg to IMG_00001.jpg for 4,000
        // files, so creation order is the reverse of name order. The files stay empty; one that
        // could not be created shows up as a wrong count in the listing check.
        const auto path = folder / fmt::format("IMG_{:05}.jpg", files - i);
        ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    const double ours = median_ms(runs, [&] {
        auto listed = fl::files::list_local_files(folder.string(), fl::files::Recursive::No);
        if (!listed || listed->size() != static_cast<std::size_t>(files)) throw std::runtime_error("our listing failed");
    });
    // The doubled backslashes leave \t and \n for find to interpret itself. -maxdepth 1 matches
    // Recursive::No, and the pipe is why the command has to go through sh.
    const auto script = fmt::format("find '{}' -maxdepth 1 -type f -printf '%f\\t%s\\t%T@\\n' | sort", folder.string());
    const double peer = median_ms(runs, [&] { run_or_throw({"sh", "-c", script}); });
    report(fmt::format("list_local_files ({} files)", files), ours, "find | sort", peer);
}

}  // namespace

int main() {
    try {
        // Declared before the pool, so the pool is destroyed first and the photo folder is removed
        // after it.
        Scratch scratch;
        const auto photos = make_photos(scratch.path / "photos", 500);
        fl::files::ExifToolPool pool{[] { return std::string{"exiftool"}; }};
        // The application's pool is warm after its first call; so is ours before timing.
        (void)fl::files::read_local_photo_info(pool, {photos.front()});
        // Reads are timed before the writes, while the photos still carry the metadata they were
        // made with.
        bench_reads(pool, photos, 5);
        bench_writes(pool, photos, 100);
        bench_listing(scratch.path / "listing", 4000, 21);
    } catch (const std::exception& error) {
        fmt::print(stderr, "bench_files: {}\n", error.what());
        return 1;
    }
}
