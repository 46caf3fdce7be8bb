// HEIF rendering and XMP embedding with the real converters and ExifTool, each case with only
// some of them installed (a PATH of chosen links; the in-process converter stubbed out).
#include "files/heif_commands.hpp"
#include "photo_fixture.hpp"
#include "shell/plugins/base64.hpp"

#include <gtest/gtest.h>

namespace fl::files {
namespace {

using namespace testing;

// Stands for a machine without a usable libvips. Its preview fails with the missing-tool text, so
// rendering moves on to the programs on PATH, while ExifTool is chosen separately by each test.
struct MissingConverter final : ImageConverter {
    std::string_view name() const override { return "libvips"; }
    std::optional<std::string> thumbnail(const std::filesystem::path&, unsigned) override { return std::nullopt; }
    std::expected<std::string, ConvertFailure> jpeg_preview(const std::filesystem::path&, unsigned, int) override {
        return std::unexpected(ConvertFailure{std::string{kPreviewToolMissingText}, {}, true});
    }
};

struct HeifTest : ::testing::Test {
    ScopedTmpdir tmp;
    fl::testing::TempFolder photos{"fl-heif-"};
    fl::testing::TempFolder bin{"fl-heif-bin-"};
    std::string old_path = std::getenv("PATH");
    MissingConverter missing;
    // The absolute path keeps ExifTool usable after install has replaced PATH; its presence is
    // decided by which pool a test passes in.
    ExifToolPool exiftool{[] { return std::string{"/usr/bin/exiftool"}; }};
    ExifToolPool no_exiftool{[] { return std::string{"/nonexistent/exiftool"}; }};
    std::filesystem::path upright, heic, thumbed, two, fake;

    // The samples are made while PATH is still the original one, because heif-enc is called by its
    // bare name. They cover a plain file, one with an embedded thumbnail, one holding two
    // pictures, and a JPEG that is HEIF in name only.
    void SetUp() override {
        upright = make_upright(photos.path(), "up.png");
        heic = photos / "photo.HEIC";
        thumbed = photos / "thumbed.heic";
        two = photos / "two.heif";
        run_program({"heif-enc", "-q", "90", upright.string(), "-o", heic.string()});
        run_program({"heif-enc", "-t", "32", upright.string(), "-o", thumbed.string()});
        run_program({"heif-enc", upright.string(), upright.string(), "-o", two.string()});
        fake = photos / "jpeg.heic";
        std::filesystem::copy_file(make_upright(photos.path()), fake);
    }
    // setenv changes the whole process, so without this the tests that follow would still see the
    // small PATH. It also runs when an assertion has ended the test early.
    void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }

    // Only the named programs on PATH (links to the real ones, or scripts).
    void install(std::initializer_list<std::pair<std::string, std::string>> programs) {
        for (const auto& [name, target] : programs) {
            // The file is written without an execute bit, so the program is present but cannot be
            // started.
            if (target == "not executable") {
                write_file(bin / name, "#!/bin/sh\n");
            } else if (target.starts_with("#!")) {
                write_file(bin / name, target);
                std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
            } else {
                // The link's name is what a lookup finds, so a real program can appear under
                // another name, as convert does for magick.
                std::filesystem::create_symlink(target, bin / name);
            }
        }
        ::setenv("PATH", bin.path().c_str(), 1);
    }
    // A success is Base64 text, so tests decode it before looking at the JPEG bytes.
    Answer<std::string> render(ImageConverter& converter, ExifTool& tool, const std::filesystem::path& path) {
        return render_heif_jpeg({converter, system_photo_programs(), tool}, path.string());
    }
};

TEST_F(HeifTest, TheInProcessConverterRendersUprightJpeg) {
    for (const auto& path : {heic, thumbed}) {
        auto answer = render(system_image_converter(), exiftool, path);
        ASSERT_TRUE(answer) << answer.error();
        const auto jpeg = *shell::plugins::decode_base64(*answer);
        EXPECT_TRUE(jpeg.starts_with("\xFF\xD8\xFF"));
        // HEIF and JPEG both lose detail, so the pictures are compared by distance and not byte
        // for byte. The bound still has to tell an upright rendering from a turned one.
        EXPECT_LT(pixel_distance(tiny_pixels(jpeg), tiny_pixels(read_file(upright))), 12.0);
    }
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
}

TEST_F(HeifTest, ATruncatedFileReportsTheInProcessConvertersError) {
    const auto truncated = photos / "truncated.heic";
    // The first half keeps the start of the file, so it still passes as HEIF and fails only in
    // decoding.
    write_file(truncated, read_file(heic).substr(0, std::filesystem::file_size(heic) / 2));
    // An empty PATH leaves no program to step in, so the error must be that of the in-process
    // converter.
    install({});
    const auto answer = render(system_image_converter(), exiftool, truncated);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Could not decode this HEIF file. libvips could not convert this HEIF file"))
        << answer.error();
    EXPECT_EQ(answer.error().find('\n'), std::string::npos);
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
}

TEST_F(HeifTest, ProgramConvertersInTurn) {
    install({{"magick", "/usr/bin/convert"}, {"heif-convert", "/usr/bin/heif-convert"}});
    // Neither libvips nor ExifTool is available here, so the picture can only come from one of the
    // two programs.
    auto answer = render(missing, no_exiftool, heic);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_LT(pixel_distance(tiny_pixels(*shell::plugins::decode_base64(*answer)), tiny_pixels(read_file(upright))), 12.0);
    // A JPEG named .heic is refused by ImageMagick's HEIF coder; heif-convert refuses it too.
    answer = render(missing, no_exiftool, fake);
    ASSERT_FALSE(answer);
    // Both programs refuse the file, and the text names heif-convert, the later of the two.
    EXPECT_TRUE(answer.error().starts_with("Could not decode this HEIF file. heif-convert could not convert this HEIF file"))
        << answer.error();
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
}

TEST_F(HeifTest, SeveralPicturesFromHeifConvertLeaveNothingBehind) {
    install({{"heif-convert", "/usr/bin/heif-convert"}});
    const auto answer = render(missing, exiftool, two);
    // For several pictures heif-convert writes numbered files instead of the requested one, so its
    // run yields no usable result. The numbered files must be cleaned up too, which the leftovers
    // check covers.
    EXPECT_EQ(answer, std::unexpected(std::string{"Could not decode this HEIF file. heif-convert could not convert this HEIF file"}));
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});
}

TEST_F(HeifTest, FailureTexts) {
    const std::string long_line(300, 'e');
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> programs;
        bool with_exiftool;
        // Empty marks the case whose text is checked only by its opening.
        std::string error;
    };
    // Program output is joined into one line and cut at 240 characters. "first line second line "
    // takes 23 of them, so 217 of the 300 letters remain.
    const std::vector<Case> cases{
        {"nothing installed", {}, false,
         "Could not decode this HEIF file. macOS uses the built-in converter. On Windows or Linux, install ImageMagick or "
         "heif-convert."},
        {"only ExifTool", {}, true, "Could not decode this HEIF file. No JPEG preview was embedded in this HEIF file"},
        {"magick fails on several lines",
         {{"magick", "#!/bin/sh\nprintf 'first   line\\n\\tsecond line\\n" + long_line + "\\n' >&2\nexit 1\n"}},
         false,
         "Could not decode this HEIF file. magick could not convert this HEIF file: first line second line " +
             long_line.substr(0, 240 - 23)},
        {"magick cannot start", {{"magick", "not executable"}}, true, ""},
    };
    for (const auto& c : cases) {
        // Starting from an empty folder removes the previous case's programs and avoids making a
        // link or script where one already exists.
        std::filesystem::remove_all(bin.path());
        std::filesystem::create_directory(bin.path());
        // Each call adds one program. With an empty list install never runs, so PATH is set again
        // after the loop.
        for (const auto& program : c.programs) install({program});
        ::setenv("PATH", bin.path().c_str(), 1);
        const auto answer = render(missing, c.with_exiftool ? static_cast<ExifTool&>(exiftool) : no_exiftool, heic);
        ASSERT_FALSE(answer) << c.name;
        // ExifTool is available in this case, yet the failure to start magick is what gets
        // reported, not the lack of an embedded preview.
        if (c.error.empty()) EXPECT_TRUE(answer.error().starts_with("Could not decode this HEIF file. magick could not start: Permission denied"))
            << answer.error();
        else EXPECT_EQ(answer.error(), c.error) << c.name;
        EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{}) << c.name;
    }
    EXPECT_EQ(render(missing, exiftool, photos / "none.heic"), std::unexpected(std::string{"Local image was not found"}));
    EXPECT_EQ(render(missing, exiftool, upright), std::unexpected(std::string{"Not a HEIF file"}));
}

// Builds a caption packet of exactly size bytes by padding with blanks before the closing marker.
// The size must be at least head plus tail, since the unsigned subtraction would otherwise wrap to
// a huge count.
std::string packet(std::size_t size) {
    const std::string head =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
        "<rdf:li xml:lang='x-default'>Harbour at dawn</rdf:li></rdf:Alt></dc:description></rdf:Description>"
        "</rdf:RDF></x:xmpmeta>";
    const std::string tail = "<?xpacket end='w'?>";
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

TEST_F(HeifTest, EmbedsXmpThatHeifToolsAndExifToolRead) {
    // The picture is decoded before embedding, because the embedding changes the file in place and
    // leaves no original to compare with.
    const auto before = run_program({"heif-convert", heic.string(), (photos / "before.png").string()});
    // A packet of exactly the limit is accepted, and the answer names the tool that did the work.
    EXPECT_EQ(embed_heif_xmp(exiftool, heic.string(), packet(kMaxCaptionXmpBytes)), std::string{"exiftool"});
    EXPECT_NE(run_program({"heif-info", heic.string()}).find("XMP"), std::string::npos);
    EXPECT_EQ(run_program({"exiftool", "-s3", "-XMP-dc:Description", heic.string()}), "Harbour at dawn\n");
    run_program({"heif-convert", heic.string(), (photos / "after.png").string()});
    VipsImage* a = vips_image_new_from_file((photos / "before.png").c_str(), nullptr);
    VipsImage* b = vips_image_new_from_file((photos / "after.png").c_str(), nullptr);
    // Starting at 1 means that a failed vips_max, which leaves the value alone, cannot pass for a
    // difference of 0.
    double difference = 1;
    VipsImage* diff = nullptr;
    ASSERT_EQ(vips_subtract(a, b, &diff, nullptr), 0);
    vips_max(diff, &difference, nullptr);
    EXPECT_EQ(difference, 0);
    // Each image is a counted GObject that the test owns, so all three are released here.
    for (VipsImage* image : {a, b, diff}) g_object_unref(image);
    EXPECT_EQ(tmp.leftovers(), std::vector<std::string>{});

    struct Case {
        std::string xmp;
        std::string error;
    };
    // One byte over the limit, nothing at all, and a short text without the x:xmpmeta wrapper
    // share one answer.
    for (const auto& c : {Case{packet(kMaxCaptionXmpBytes + 1), "Caption XMP is empty or too large"},
                          Case{"", "Caption XMP is empty or too large"},
                          Case{"<rdf:RDF/>", "Caption XMP is empty or too large"}})
        EXPECT_EQ(embed_heif_xmp(exiftool, heic.string(), c.xmp), std::unexpected(c.error));
    EXPECT_EQ(embed_heif_xmp(no_exiftool, heic.string(), packet(1000)),
              std::unexpected(std::string{"exiftool is not installed, so this HEIF layout could not be captioned"}));
    // The file does not exist yet, so this shows that existence is checked before the file type.
    EXPECT_EQ(embed_heif_xmp(exiftool, (photos / "photo.heics").string(), packet(1000)),
              std::unexpected(std::string{"Local image was not found"}));
    // The copy has the very bytes that were accepted as photo.HEIC, so the refusal below rests on
    // the extension and not on the contents.
    std::filesystem::copy_file(heic, photos / "photo.heics");
    EXPECT_EQ(embed_heif_xmp(exiftool, (photos / "photo.heics").string(), packet(1000)),
              std::unexpected(std::string{"Not a HEIF file"}));
    EXPECT_EQ(short_error_text("  a \n\t b  "), "a b");
    (void)before;
}

}  // namespace
}  // namespace fl::files
