// The Mac's converter program against the sips stand-in: the exact arguments of both runs, the
// orientation tag set upright in its own byte order, and the failure texts.
#include "files/exif_orientation.hpp"
#include "files/sips_converter.hpp"
#include "photo_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fl::files {
namespace {

using namespace testing;

std::vector<std::vector<std::string>> recorded(const std::filesystem::path& log) {
    std::vector<std::vector<std::string>> calls(1);
    std::string field;
    for (const char c : read_file(log)) {
        if (c == '\0') calls.back().push_back(std::exchange(field, {}));
        else if (c == '\036') calls.emplace_back();
        else field += c;
    }
    // The last run's end mark has already opened another list. Without this step a log of one run
    // would count as two.
    calls.pop_back();
    return calls;
}

struct SipsConverterTest : ::testing::Test {
    ScopedTmpdir tmp;
    fl::testing::TempFolder folder{"fl-sips-"};
    // Read while the fixture is being built, before SetUp changes PATH, so TearDown can put the
    // original back.
    std::string old_path = std::getenv("PATH");
    std::unique_ptr<ImageConverter> sips = make_sips_converter(system_photo_programs());

    void SetUp() override {
        ::setenv("PATH", (std::string{FL_FAKEBIN} + ":" + old_path).c_str(), 1);
        ::setenv("FL_FAKEBIN_LOG", (folder / "log").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        for (const char* name : {"FL_FAKEBIN_LOG", "FL_FAKEBIN_STATUS", "FL_FAKEBIN_SIPS_FIXTURE"}) ::unsetenv(name);
    }
    std::filesystem::path fixture(int orientation) {
        const auto photo = folder / fmt::format("fixture-{}.jpg", orientation);
        if (!std::filesystem::exists(folder / "up.jpg")) make_upright(folder.path());
        std::filesystem::copy_file(folder / "up.jpg", photo);
        // Big-endian Exif means the upright value has to be written as 00 01, which the first test
        // checks byte by byte.
        run_program({"exiftool", "-q", "-overwrite_original", "-all=", fmt::format("-Orientation#={}", orientation),
                     "-ExifByteOrder=MM", photo.string()});
        return photo;
    }
};

TEST_F(SipsConverterTest, TurnsUprightWithASecondRun) {
    ::setenv("FL_FAKEBIN_SIPS_FIXTURE", fixture(6).c_str(), 1);
    auto made = sips->jpeg_preview("/p/photo.jpg", 560, 90);
    ASSERT_TRUE(made) << made.error().text;
    const auto tags = find_exif_orientations(*made);
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.front().value, 1);
    EXPECT_FALSE(tags.front().little_endian);
    EXPECT_EQ(made->substr(tags.front().value_offset, 2), std::string("\x00\x01", 2));
    const auto calls = recorded(folder / "log");
    ASSERT_EQ(calls.size(), 2U);
    // The output path is made up during the call, so it is taken from the first run. The second
    // run must name the same file, which is turned in place.
    const auto output = calls[0].back();
    EXPECT_EQ(calls[0], (std::vector<std::string>{"sips", "-s", "format", "jpeg", "-s", "formatOptions", "90", "-Z", "560",
                                                  "/p/photo.jpg", "--out", output}));
    // Orientation 6 asks for a quarter turn clockwise, hence 90.
    EXPECT_EQ(calls[1], (std::vector<std::string>{"sips", "-r", "90", output}));
    EXPECT_TRUE(output.find("ferrylane-heif-") != std::string::npos);
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
}

TEST_F(SipsConverterTest, UprightPicturesNeedOneRunAndFailuresHaveTheirTexts) {
    ::setenv("FL_FAKEBIN_SIPS_FIXTURE", fixture(1).c_str(), 1);
    ASSERT_TRUE(sips->jpeg_preview("/p/photo.jpg", 2048, 88));
    EXPECT_EQ(recorded(folder / "log").size(), 1U);

    ::unsetenv("FL_FAKEBIN_SIPS_FIXTURE");
    EXPECT_TRUE(sips->jpeg_preview("/p/photo.jpg", 560, 90).error().text.starts_with("Could not read the preview: "));
    ::setenv("FL_FAKEBIN_STATUS", "1", 1);
    EXPECT_EQ(sips->jpeg_preview("/p/photo.jpg", 560, 90).error().text, kNotPreviewableText);
    ::setenv("PATH", folder.path().c_str(), 1);
    // PATH now holds just the test's own folder, which has no sips in it. not_found tells this
    // case apart from a picture that could not be converted.
    const auto missing = sips->jpeg_preview("/p/photo.jpg", 560, 90);
    EXPECT_EQ(missing.error().text, kPreviewToolMissingText);
    EXPECT_TRUE(missing.error().not_found);
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace fl::files
