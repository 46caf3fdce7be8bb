// Previews through the real libvips and ExifTool: orientation, size buckets, the disk cache and
// the raw path, with a scripted ExifTool where a camera's embedded preview is needed.
#include "files/exif_orientation.hpp"
#include "files/photo_preview.hpp"
#include "photo_fixture.hpp"
#include "shell/plugins/base64.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <map>

namespace fl::files {
namespace {

using namespace testing;

// Asks for previews and inspects the pictures that come back. A picture is written to disk,
// preview() passes its path to tether_image_preview, and decoded() turns the Base64 answer into
// JPEG bytes whose pixels, size or tags are compared. PhotoPreviewTest supplies the system
// converter and the shared ExifTool, and its private TMPDIR keeps one test's cache from answering
// another's asks. The raw test swaps in scripted tools to reach the fallbacks. On an error
// decoded() records a failure and returns an empty string, so the calling test carries on.
std::string decoded(const Answer<std::string>& answer) {
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error());
    if (!answer) return {};
    auto bytes = shell::plugins::decode_base64(*answer);
    return bytes ? *bytes : std::string{};
}

// Answers the scripted bytes for "-PreviewImage" and "-JpgFromRaw", and records every call.
struct ScriptedExifTool final : ExifTool {
    std::map<std::string, std::string> outputs;
    std::vector<std::string> asked;
    std::expected<ExifToolRun, StartFailure> run(const std::vector<std::string>& args) override {
        // The tag is expected as the second argument; at() throws when a call has fewer than two.
        asked.push_back(args.at(1));
        // operator[] adds an empty string for a tag without a script, so such a tag gives empty
        // output and not a StartFailure.
        return ExifToolRun{0, outputs[args.at(1)], {}};
    }
};

// A converter that only ever fails, to show which fallbacks are taken.
struct RefusingConverter final : ImageConverter {
    std::string_view name() const override { return "refuser"; }
    std::optional<std::string> thumbnail(const std::filesystem::path&, unsigned) override { return std::nullopt; }
    std::expected<std::string, ConvertFailure> jpeg_preview(const std::filesystem::path&, unsigned, int) override {
        return std::unexpected(ConvertFailure{std::string{kNotPreviewableText}, "no", false});
    }
};

struct PhotoPreviewTest : ::testing::Test {
    // Members are built in order and destroyed in reverse, so TMPDIR is redirected before the
    // tools below are fetched and restored only after the other members are gone.
    ScopedTmpdir tmp;
    fl::testing::TempFolder photos{"fl-photos-"};
    ImageConverter& vips = system_image_converter();
    // Built from the reference above, so vips has to stay declared before it.
    PreviewTools tools{vips, shared_exiftool()};

    Answer<std::string> preview(const std::filesystem::path& path, std::uint64_t edge, CachedOnly only = CachedOnly::No) {
        return tether_image_preview(tools, path.string(), edge, only);
    }
};

TEST_F(PhotoPreviewTest, EveryOrientationComesBackUpright) {
    const auto upright = make_upright(photos.path());
    const auto reference = tiny_pixels(read_file(upright));
    // The stored pixels for each tag value: the inverse of what the tag asks a viewer to do.
    const std::map<int, std::vector<std::vector<std::string>>> stored{
        {1, {}},
        {2, {{"flip", "horizontal"}}},
        {3, {{"rot", "d180"}}},
        {4, {{"flip", "vertical"}}},
        {5, {{"rot", "d90"}, {"flip", "horizontal"}}},
        {6, {{"rot", "d270"}}},
        {7, {{"rot", "d270"}, {"flip", "horizontal"}}},
        {8, {{"rot", "d90"}}}};
    // Each step reads the file the step before it wrote. Value 5 is turned by 90 degrees and then
    // flipped, while value 1 has no steps and keeps the upright file.
    for (const auto& [value, steps] : stored) {
        auto current = upright;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto next = photos / fmt::format("o{}-{}.jpg", value, i);
            run_program({"vips", steps[i][0], current.string(), next.string() + "[Q=95]", steps[i][1]});
            current = next;
        }
        const auto photo = photos / fmt::format("orientation-{}.jpg", value);
        // ExifTool rewrites the file it is given, and for value 1 current is still the source that
        // the other values start from, so the tag goes on a copy.
        std::filesystem::copy_file(current, photo);
        // Clearing all metadata first leaves the new orientation as the one that counts. Odd
        // values are written little-endian and even ones big-endian, so both byte orders pass
        // through the converter.
        run_program({"exiftool", "-q", "-overwrite_original", "-all=", fmt::format("-Orientation#={}", value),
                     fmt::format("-ExifByteOrder={}", value % 2 ? "II" : "MM"), photo.string()});
        const auto jpeg = decoded(preview(photo, 560));
        // The margin of 12 out of 255 absorbs the loss from repeated JPEG coding. tiny_pixels
        // ignores tags, so the pixels themselves must be upright, and a failed preview gives a
        // distance of 1e9.
        EXPECT_LT(pixel_distance(tiny_pixels(jpeg), reference), 12.0) << "orientation " << value;
        const auto tags = find_exif_orientations(jpeg);
        // A tag still asking for a turn would make a viewer rotate the upright pixels once more.
        EXPECT_TRUE(tags.empty() || tags.front().value == 1) << "orientation " << value;
    }
}

TEST_F(PhotoPreviewTest, BucketsBoundTheLongerSideAndNeverEnlarge) {
    const auto big = photos / "big.png";
    // The longer side exceeds the largest bucket, 3200, so every row below has to shrink this
    // picture; at 320 it becomes 320×240.
    run_program({"vips", "black", big.string(), "4000", "3000"});
    const auto small = make_upright(photos.path());
    struct Case {
        std::uint64_t edge;
        int longer;
    };
    // An edge is rounded up to the next bucket: 321 gives 560 and 1281 gives 1920. Zero takes the
    // smallest bucket and 100,000 is held at the largest.
    for (const auto& c : {Case{0, 320}, Case{320, 320}, Case{321, 560}, Case{1281, 1920}, Case{2561, 3200},
                          Case{100'000, 3200}}) {
        const auto size = picture_size(decoded(preview(big, c.edge)));
        EXPECT_EQ(std::max(size.first, size.second), c.longer) << c.edge;
        EXPECT_EQ(picture_size(decoded(preview(small, c.edge))), (std::pair{64, 48})) << c.edge;
    }
    // An edge one above a bucket moves up to the next, while an edge equal to a bucket stays
    // there.
    EXPECT_EQ(preview_bucket(561), 1280U);
    EXPECT_EQ(preview_bucket(2560), 2560U);
}

TEST_F(PhotoPreviewTest, TheCacheAnswersTheSameFileStateOnly) {
    const auto photo = make_upright(photos.path());
    // A cache-only ask that misses succeeds with an empty string; it is not an error.
    EXPECT_EQ(preview(photo, 560, CachedOnly::Yes), std::string{});
    // 500 rounds up to the 560 bucket, so this ask fills the cache entry that the 560 asks below
    // read.
    const auto first = preview(photo, 500);
    const auto cache = preview_cache_path(photo.string(), 560);
    ASSERT_TRUE(cache && std::filesystem::exists(*cache));
    EXPECT_TRUE(cache->filename().string().ends_with("-560.jpg"));
    // The suffix "-560.jpg" takes 8 characters, which leaves 40 for the part before it.
    EXPECT_EQ(cache->filename().string().size(), 40U + 8U);
    // A hit is read from disk: a cache file changed behind our back is what comes back.
    write_file(*cache, "\xFF\xD8 cached");
    EXPECT_EQ(preview(photo, 560, CachedOnly::Yes), shell::plugins::encode_base64("\xFF\xD8 cached"));
    // An empty cache file counts as missing and is replaced.
    write_file(*cache, "");
    EXPECT_EQ(preview(photo, 560), first);
    EXPECT_EQ(read_file(*cache), decoded(first));

    // A new modification time or size is a new entry; the old one stays unread.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    // UTIME_OMIT leaves the access time as it was, so the modification time is all that changes
    // here.
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
    EXPECT_EQ(preview(photo, 560, CachedOnly::Yes), std::string{});
    EXPECT_NE(preview_cache_path(photo.string(), 560), cache);
    EXPECT_TRUE(std::filesystem::exists(*cache));
    std::filesystem::resize_file(photo, std::filesystem::file_size(photo) + 1);
    // The bucket is part of the name, so one state of a file has a separate entry for each size.
    EXPECT_NE(preview_cache_path(photo.string(), 560), preview_cache_path(photo.string(), 320));
    EXPECT_EQ(tmp.leftovers({"ferrylane-preview"}), std::vector<std::string>{});
}

TEST_F(PhotoPreviewTest, ParallelAsksAllGetValidPreviews) {
    const auto photo = make_upright(photos.path());
    std::vector<std::future<std::string>> asks;
    // Odd asks want 320 and even ones 1600, which rounds up to 1920, so four threads compete for
    // each of two cache files. The lambda copies i because the loop changes it while the tasks
    // run.
    for (int i = 0; i < 8; ++i)
        asks.push_back(std::async(std::launch::async, [&, i] { return decoded(preview(photo, i % 2 ? 320 : 1600)); }));
    // get() waits for its task. All must be done before the folder is listed, or a write still in
    // progress could show up as a .part file.
    for (auto& ask : asks) EXPECT_EQ(picture_size(ask.get()), (std::pair{64, 48}));
    for (const auto& entry : std::filesystem::directory_iterator{preview_cache_path(photo.string(), 320)->parent_path()})
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
}

TEST_F(PhotoPreviewTest, RefusedPathsAndMissingFiles) {
    struct Case {
        std::string path;
        std::string error;
    };
    // Path errors come back even for a cache-only ask, where a plain miss would give an empty
    // string. A folder gets the same answer as a missing file.
    for (const auto& c : {Case{"photos/a.jpg", "Download path must be absolute"}, Case{"", "Invalid download path"},
                          Case{(photos / "none.jpg").string(), "Local image was not found"},
                          Case{photos.path().string(), "Local image was not found"}}) {
        EXPECT_EQ(tether_image_preview(tools, c.path, 560, CachedOnly::Yes), std::unexpected(c.error)) << c.path;
    }
    write_file(photos / "broken.jpg", "not a picture");
    EXPECT_EQ(preview(photos / "broken.jpg", 560), std::unexpected(std::string{kNotPreviewableText}));
}

TEST_F(PhotoPreviewTest, RawFilesUseTheirEmbeddedPreview) {
    const auto upright = make_upright(photos.path());
    // A renamed JPEG will do here: the .nef extension selects the raw path, and the scripted tool
    // supplies the embedded preview.
    const auto raw = photos / "camera.nef";
    std::filesystem::copy_file(upright, raw);
    const std::string small = read_file(upright);
    ScriptedExifTool exiftool;
    exiftool.outputs["-PreviewImage"] = small;
    exiftool.outputs["-JpgFromRaw"] = std::string{"\xFF\xD8"} + std::string(31, 'x');  // 33 bytes: accepted
    EXPECT_EQ(embedded_jpeg_preview(exiftool, raw, true), exiftool.outputs["-JpgFromRaw"]);
    exiftool.outputs["-JpgFromRaw"].pop_back();  // 32 bytes: refused
    EXPECT_EQ(embedded_jpeg_preview(exiftool, raw, true), small);
    // The first call stopped at the accepted -JpgFromRaw. The second asked for it again, refused
    // the 32 bytes and went on to -PreviewImage, which makes three asks.
    EXPECT_EQ(exiftool.asked, (std::vector<std::string>{"-JpgFromRaw", "-JpgFromRaw", "-PreviewImage"}));

    // Small buckets ask for the small preview first and resize it.
    exiftool.asked.clear();
    EXPECT_EQ(picture_size(decoded(tether_image_preview({vips, exiftool}, raw.string(), 320, CachedOnly::No))),
              (std::pair{64, 48}));
    EXPECT_EQ(exiftool.asked, std::vector<std::string>{"-PreviewImage"});
    // When the converter cannot resize it, the embedded JPEG itself is the answer.
    RefusingConverter refuser;
    // The bucket must differ from the 320 used above, whose cached entry would answer before the
    // converter is tried. -JpgFromRaw is still too short, so small is the one usable preview.
    EXPECT_EQ(decoded(tether_image_preview({refuser, exiftool}, raw.string(), 1280, CachedOnly::No)), small);
    // Without an embedded preview (real ExifTool on a plain JPEG) the file goes to the converter.
    const auto other = photos / "plain.nef";
    std::filesystem::copy_file(upright, other);
    EXPECT_EQ(picture_size(decoded(preview(other, 560))), (std::pair{64, 48}));
    // A tool that cannot be started gives no preview instead of an error, which leaves the caller
    // free to try the converter.
    ExifToolPool missing{[] { return std::string{"/nonexistent/exiftool"}; }};
    EXPECT_EQ(embedded_jpeg_preview(missing, raw, false), std::nullopt);
    EXPECT_EQ(tmp.leftovers({"ferrylane-preview"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace fl::files
