// The DCT-scaled JPEG decode and the previews made through it: what it takes, what it leaves to
// libvips, and that a preview matches libvips's own thumbnail either way.
#include "files/image_converter.hpp"
#include "files/jpeg_scaled.hpp"
#include "photo_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>

namespace fl::files {
namespace {

using namespace testing;

// The answer is the smallest n from 1 to 8 for which longer × n / 8 reaches the edge. A side of
// 6000 gives 750 at one eighth, so edges 560 and 750 need 1 while 751 needs 2. At an edge of 3200,
// four eighths give only 3000, so the answer is 5. A picture shorter than the edge stays at 8,
// because no scale covers it.
TEST(JpegScale, TheSmallestEighthsThatStillCoverTheEdge) {
    struct Case {
        long long longer;
        unsigned edge;
        int eighths;
    };
    for (const auto& c : {Case{6000, 560, 1}, Case{6000, 750, 1}, Case{6000, 751, 2}, Case{4000, 560, 2},
                          Case{6000, 3200, 5}, Case{560, 560, 8}, Case{64, 560, 8}, Case{1, 120, 8}})
        EXPECT_EQ(jpeg_scale_eighths(c.longer, c.edge), c.eighths) << c.longer << " at " << c.edge;
}

struct JpegScaledTest : ::testing::Test {
    fl::testing::TempFolder folder{"fl-jpeg-scaled-"};

    // A 1200 × 800 picture whose first band rises left to right, the second top to bottom and
    // any others are noise, so a turn, a flip or swapped bands all show; saved with the options.
    std::filesystem::path picture(std::string_view name, int bands, std::string_view options) {
        // Step files carry the picture's name because one test makes several pictures in the same
        // folder, and a shared name would overwrite an earlier picture's steps.
        const auto at = [&](std::string_view step) { return (folder.path() / fmt::format("{}-{}.v", name, step)).string(); };
        // The xyz image has two bands holding each pixel's own x and y, which is where the two
        // ramps come from.
        run_program({"vips", "xyz", at("xy"), "1200", "800"});
        // The factors stretch both axes over the range of a byte: 1199 × 0.2125 and 799 × 0.31875
        // both come to just under 255, so the cast that follows clips nothing.
        run_program({"vips", "linear", at("xy"), at("ramp"), "0.2125 0.31875", "0 0"});
        run_program({"vips", "cast", at("ramp"), at("ramps"), "uchar"});
        run_program({"vips", "gaussnoise", at("noise"), "1200", "800", "--mean", "120", "--sigma", "40"});
        run_program({"vips", "cast", at("noise"), at("grain"), "uchar"});
        std::string source = at("ramps");
        // The assignment inside the argument list does two jobs: it passes the output path to vips
        // and makes that file the source of the final save. With two bands none of these branches
        // runs and the bare ramps are saved.
        if (bands == 1) run_program({"vips", "extract_band", at("ramps"), source = at("one"), "0"});
        if (bands == 3) run_program({"vips", "bandjoin", fmt::format("{} {}", at("ramps"), at("grain")), source = at("three")});
        if (bands == 4) {
            run_program({"vips", "bandjoin", fmt::format("{} {} {}", at("ramps"), at("grain"), at("grain")), at("four")});
            // Joining four bands does not by itself say what they mean. The copy marks them as
            // CMYK, so the saved JPEG is a CMYK one.
            run_program({"vips", "copy", at("four"), source = at("cmyk"), "--interpretation", "cmyk"});
        }
        const auto out = folder.path() / fmt::format("{}.jpg", name);
        // libvips reads save options from square brackets after the file name, so quality,
        // stripping, interlacing and profile all arrive as one string.
        run_program({"vips", "copy", source, fmt::format("{}[{}]", out.string(), options)});
        return out;
    }
};

TEST_F(JpegScaledTest, PlainPicturesDecodeScaledAndTheRestAreLeftAlone) {
    const auto colour = read_file(picture("colour", 3, "Q=90,strip"));
    struct Case {
        std::string name;
        std::string bytes;
        unsigned edge;
        std::optional<std::tuple<int, int, int>> decoded;  // width, height, bands
    };
    // The expected sizes follow from 1200 × 800 and the eighths. Edge 150 is met by one eighth,
    // 150 × 100. Edge 560 needs four, since three give only 450, hence 600 × 400. Edge 3200 cannot
    // be met, so the picture comes at full size and is not enlarged. An empty optional means that
    // the decoder must decline the input, as it does for CMYK, an embedded profile and damaged
    // data.
    const std::vector<Case> cases{
        {"colour at an eighth", colour, 150, std::tuple{150, 100, 3}},
        {"colour at a half", colour, 560, std::tuple{600, 400, 3}},
        {"colour larger than asked", colour, 3200, std::tuple{1200, 800, 3}},
        {"progressive", read_file(picture("progressive", 3, "Q=90,strip,interlace")), 150, std::tuple{150, 100, 3}},
        {"grey", read_file(picture("grey", 1, "Q=90,strip")), 300, std::tuple{300, 200, 1}},
        {"CMYK", read_file(picture("cmyk", 4, "Q=90,strip")), 150, std::nullopt},
        {"with a colour profile", read_file(picture("profiled", 3, "Q=90,profile=srgb")), 150, std::nullopt},
        {"cut short", colour.substr(0, colour.size() / 2), 150, std::nullopt},
        {"not a JPEG", "\x89PNG\r\n\x1a\n and more", 150, std::nullopt},
        {"only a start marker", "\xFF\xD8\xFF\xE0", 150, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_jpeg_scaled(c.bytes, c.edge);
        // This has to be an ASSERT: the lines below read both optionals, which is valid only once
        // they are known to agree.
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value()) << c.name;
        if (!decoded) continue;
        EXPECT_EQ(std::tuple(decoded->width, decoded->height, decoded->bands), *c.decoded) << c.name;
        // Pixels are packed without row padding, one element per band: 150 × 100 × 3 makes 45000.
        EXPECT_EQ(decoded->pixels.size(), static_cast<std::size_t>(decoded->width * decoded->height * decoded->bands)) << c.name;
    }
}

// Whichever way a preview is made, it has the size and look of libvips's own thumbnail.
TEST_F(JpegScaledTest, PreviewsMatchTheLibraryThumbnail) {
    ImageConverter& converter = system_image_converter();
    const std::vector<std::filesystem::path> photos{
        picture("colour", 3, "Q=90,strip"),       picture("progressive", 3, "Q=90,strip,interlace"),
        picture("grey", 1, "Q=90,strip"),         picture("cmyk", 4, "Q=90,strip"),
        picture("profiled", 3, "Q=90,profile=srgb")};
    // The edges cover a strong reduction, a moderate one and, with 1280, a box larger than the
    // 1200 × 800 photo, where the preview must keep the original size.
    for (const auto& photo : photos)
        for (const unsigned edge : {120U, 560U, 1280U}) {
            const auto reference = folder.path() / fmt::format("{}-{}-reference.jpg", photo.stem().string(), edge);
            // Giving the edge as both width and height fits the picture into a square, and "down"
            // forbids enlarging. Quality 90 and stripping match the preview, so the two differ
            // only in how they were shrunk.
            run_program({"vips", "thumbnail", photo.string(), reference.string() + "[Q=90,strip]", std::to_string(edge),
                         "--height", std::to_string(edge), "--size", "down"});
            const auto made = converter.jpeg_preview(photo, edge, 90);
            ASSERT_TRUE(made.has_value()) << photo << " at " << edge;
            const auto expected = read_file(reference);
            EXPECT_EQ(picture_size(*made), picture_size(expected)) << photo << " at " << edge;
            // A small distance is allowed because shrinking during the decode and shrinking
            // afterwards do not round to identical pixels. A turned, flipped or band-swapped
            // result would be far beyond it.
            EXPECT_LT(pixel_distance(tiny_pixels(*made), tiny_pixels(expected)), 3.0) << photo << " at " << edge;
        }
}

}  // namespace
}  // namespace fl::files
