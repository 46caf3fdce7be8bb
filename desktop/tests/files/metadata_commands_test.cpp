// The metadata commands against real photos, with plain ExifTool as the judge of what landed.
#include "files/metadata_commands.hpp"

#include "files_fixture.hpp"

#include <atomic>

namespace fl::files {
namespace {

using namespace fl::files::testing;
using fl::testing::TempFolder;
namespace fs = std::filesystem;

// Counts the runs it passes on, so tests can see how many batches a call made.
class CountingExifTool final : public ExifTool {
public:
    // The wrapped tool is held by reference and must outlive this object.
    explicit CountingExifTool(ExifTool& inner) : inner_(inner) {}
    std::expected<ExifToolRun, StartFailure> run(const std::vector<std::string>& args) override {
        // Counted before the call is passed on, so a run that fails to start is counted too.
        ++runs;
        return inner_.run(args);
    }
    // Atomic so that the count stays right even if batches are run from several threads.
    std::atomic<int> runs{0};

private:
    ExifTool& inner_;
};

// Built at the first call and kept until the process ends, so the tests share one pool instead of
// each setting up its own.
ExifTool& real_exiftool() {
    static ExifToolPool pool{[] { return std::string{"exiftool"}; }};
    return pool;
}

// The path leads nowhere, so no run can start. This brings out what the commands do on a machine
// without ExifTool.
ExifToolPool& missing_exiftool() {
    static ExifToolPool pool{[] { return std::string{"/nonexistent/exiftool"}; }};
    return pool;
}

// A real but tiny JPEG, 24 × 16 and black. The path is returned so that a test can create the file
// and name it in one line.
fs::path make_jpeg(const fs::path& path) {
    run_program({"vips", "black", path.string(), "24", "16"});
    return path;
}

// What plain ExifTool reads from the file, as one JSON object.
Json judge(const fs::path& path) {
    // The options ask for JSON, keep duplicate tags and prefix each name with its exact group,
    // which is why the tests look up keys such as "XMP-dc:Description".
    const auto output = run_program({"exiftool", "-j", "-a", "-G1", path.string()});
    const auto parsed = Json::parse(output, nullptr, false);
    // Parsing does not throw here. Output that is not a filled array becomes an empty object, so
    // the test then fails on the missing tag.
    if (!parsed.is_array() || parsed.empty()) return Json::object();
    return parsed.front();
}

// GoogleTest builds a new fixture for every test, so each one starts with an empty folder.
class MetadataCommands : public ::testing::Test {
protected:
    TempFolder folder;
};

TEST_F(MetadataCommands, TextsComeBackWholeAndNothingElseHappens) {
    const auto photo = make_jpeg(folder / "a.jpg");
    const auto escape = folder / "escaped.jpg";
    // ExifTool can take its arguments one per line. If the line breaks in this caption were passed
    // on raw, "-o" and the path after it would become an option that writes a second file at that
    // path. The headline does the same with leading spaces, "$" and "@" added.
    const std::string caption = "\u00dcber Zo\u00eb\n  indented\n-o\n" + escape.string();
    const std::string headline = "  $HOME & @all\n-o\n" + escape.string();
    // Decoded before and after the write, since the file's bytes must change but its picture must
    // not.
    const auto pixels = run_program({"djpeg", photo.string()});
    ASSERT_EQ(apply_local_image_metadata(real_exiftool(), photo.string(), {{"caption", caption}, {"headline", headline}})
                  .value(),
              "exiftool");
    const auto read = judge(photo);
    EXPECT_EQ(read["IPTC:Caption-Abstract"], caption);
    EXPECT_EQ(read["XMP-dc:Description"], caption);
    EXPECT_EQ(read["IPTC:Headline"], headline);
    EXPECT_EQ(read["XMP-photoshop:Headline"], headline);
    EXPECT_EQ(read["IPTC:CodedCharacterSet"], "UTF8");
    EXPECT_FALSE(fs::exists(escape));
    EXPECT_EQ(run_program({"djpeg", photo.string()}), pixels);
    // ExifTool leaves a copy with this suffix unless told to overwrite, so its absence shows that
    // no backup is left beside the photo.
    EXPECT_FALSE(fs::exists(folder / "a.jpg_original"));
}

// A write replaces the whole list and does not add to it: after "a, b" and then "c, d" only the
// last two remain. The text " , " holds no keyword at all, so it removes both tags instead of
// storing an empty one.
TEST_F(MetadataCommands, RewritingKeywordsLeavesExactlyTheNewOnes) {
    const auto photo = make_jpeg(folder / "a.jpg");
    ASSERT_TRUE(apply_local_image_metadata(real_exiftool(), photo.string(), {{"keywords", "a, b"}}).has_value());
    ASSERT_TRUE(apply_local_image_metadata(real_exiftool(), photo.string(), {{"keywords", "c, d"}}).has_value());
    auto read = judge(photo);
    // The extra parentheses are needed because braces do not stop the macro from splitting its
    // arguments at the comma.
    EXPECT_EQ(read["IPTC:Keywords"], (Json{"c", "d"}));
    EXPECT_EQ(read["XMP-dc:Subject"], (Json{"c", "d"}));
    ASSERT_TRUE(apply_local_image_metadata(real_exiftool(), photo.string(), {{"keywords", " , "}}).has_value());
    read = judge(photo);
    EXPECT_FALSE(read.contains("IPTC:Keywords"));
    EXPECT_FALSE(read.contains("XMP-dc:Subject"));
}

// Old unmarked IPTC text in Latin-1 is converted before the UTF-8 mark goes in.
TEST_F(MetadataCommands, OldLatinOneTextSurvivesAWrite) {
    const auto photo = make_jpeg(folder / "old.jpg");
    // Writes the text as Latin-1 bytes with no character set mark, the state the next call has to
    // cope with.
    run_program({"exiftool", "-q", "-overwrite_original", "-charset", "iptc=Latin", "-IPTC:Caption-Abstract=Caf\u00e9",
                 "-IPTC:Keywords=Z\u00fcrich", "-IPTC:Keywords=Gen\u00e8ve", photo.string()});
    // Only the headline is written, yet the mark applies to the whole IPTC block. The caption and
    // keywords must therefore be converted in the same write, or their old bytes would be misread
    // as UTF-8.
    ASSERT_TRUE(apply_local_image_metadata(real_exiftool(), photo.string(), {{"headline", "\u00dcber"}}).has_value());
    const auto read = judge(photo);
    EXPECT_EQ(read["IPTC:Caption-Abstract"], "Caf\u00e9");
    EXPECT_EQ(read["IPTC:Keywords"], (Json{"Z\u00fcrich", "Gen\u00e8ve"}));
    EXPECT_EQ(read["IPTC:Headline"], "\u00dcber");
    EXPECT_EQ(read["IPTC:CodedCharacterSet"], "UTF8");
}

// The same marks are read back in two shapes. Photo info has typed fields, with the rating as the
// number 4. The rename data is a map of texts, where tagged reads "true" although "1" was written.
TEST_F(MetadataCommands, MarksGoInWithExifToolAndReadBack) {
    const auto photo = make_jpeg(folder / "a.jpg");
    const FieldMap marks{{"rating", "4"}, {"label", "Red"}, {"colorClass", "2"}, {"tagged", "1"}};
    ASSERT_EQ(apply_local_image_metadata(real_exiftool(), photo.string(), marks).value(), "exiftool");
    const auto infos = read_local_photo_info(real_exiftool(), {photo.string()}).value();
    ASSERT_EQ(infos.size(), 1U);
    EXPECT_EQ(infos[0].rating, 4);
    EXPECT_EQ(infos[0].label, "Red");
    EXPECT_EQ(infos[0].color_class, 2);
    EXPECT_TRUE(infos[0].tagged);
    const auto rename = read_local_rename_metadata(real_exiftool(), photo.string()).value();
    EXPECT_EQ(rename.at("rating"), "4");
    EXPECT_EQ(rename.at("tagged"), "true");
    // A field the photo lacks has no entry in the map, as opposed to an empty one.
    EXPECT_FALSE(rename.contains("caption"));
}

TEST_F(MetadataCommands, WithoutExifToolASidecarIsWrittenOrRefusedByName) {
    const auto photo = make_jpeg(folder / "IMG_1.JPG");
    // The return value names the route taken: "sidecar" here, "exiftool" where the tool could be
    // run. The caption holds "&" and "<" so that missing escaping would break the XML.
    ASSERT_EQ(apply_local_image_metadata(missing_exiftool(), photo.string(), {{"caption", "Fish & <chips>"}, {"keywords", "a, b"}})
                  .value(),
              "sidecar");
    // The sidecar replaces the photo's extension: IMG_1.JPG gets IMG_1.xmp.
    const auto sidecar = folder / "IMG_1.xmp";
    ASSERT_TRUE(fs::exists(sidecar));
    run_program({"xmllint", "--noout", sidecar.string()});
    const auto warnings = run_program({"exiftool", "-validate", "-warning", "-a", "-s", sidecar.string()});
    EXPECT_EQ(warnings.find("Warning"), std::string::npos) << warnings;
    const auto read = judge(sidecar);
    EXPECT_EQ(read["XMP-dc:Description"], "Fish & <chips>");
    EXPECT_EQ(read["XMP-dc:Subject"], (Json{"a", "b"}));

    // The missing photo is reported first, even with no fields to save and no ExifTool to run.
    EXPECT_EQ(apply_local_image_metadata(missing_exiftool(), (folder / "other.jpg").string(), {}).error(),
              "Local image was not found");
    const auto second = make_jpeg(folder / "second.jpg");
    // The four marks cannot go into a sidecar, so the call is refused with all of them named in
    // alphabetical order, whatever order they were given in. City could be saved and is not named.
    EXPECT_EQ(apply_local_image_metadata(missing_exiftool(), second.string(),
                                         {{"rating", "1"}, {"label", "x"}, {"colorClass", "2"}, {"tagged", "1"}, {"city", "x"}})
                  .error(),
              "Could not save colorClass, label, rating, tagged without exiftool.");
    // An existing sidecar is updated through ExifTool, which is missing.
    EXPECT_EQ(apply_local_image_metadata(missing_exiftool(), photo.string(), {{"city", "Bern"}}).error(),
              "Could not update the XMP file: No such file or directory");
}

// ExifTool given a folder works through the files inside it, so a folder has to be turned away
// first. The write and the rename lookup return an error, while photo info skips paths it cannot
// use and returns an empty list.
TEST_F(MetadataCommands, AFolderIsNotAPhoto) {
    make_jpeg(folder / "inside.jpg");
    EXPECT_EQ(apply_local_image_metadata(real_exiftool(), folder.path().string(), {{"caption", "x"}}).error(),
              "Local image was not found");
    EXPECT_EQ(read_local_rename_metadata(real_exiftool(), folder.path().string()).error(), "Local file was not found");
    EXPECT_TRUE(read_local_photo_info(real_exiftool(), {folder.path().string(), "relative.jpg"}).value().empty());
    EXPECT_EQ(judge(folder / "inside.jpg").count("XMP-dc:Description"), 0U);
}

// The refusals cover the file ending, the folder, the presence of any text and the fields allowed.
// The ending is matched without regard to case, as "Shot.XMP" is accepted.
TEST_F(MetadataCommands, WriteXmpFileChecksThenWritesOrUpdates) {
    fs::create_directory(folder / "sub");
    const auto path = (folder / "sub" / "Shot.XMP").string();
    EXPECT_EQ(write_xmp_file(real_exiftool(), (folder / "a.txt").string(), {{"city", "x"}}).error(),
              "Choose a file that ends in .xmp.");
    EXPECT_EQ(write_xmp_file(real_exiftool(), (folder / "none" / "a.xmp").string(), {{"city", "x"}}).error(),
              "That folder was not found.");
    // For a new file, blank text counts as nothing to save. Once the file exists, an empty value
    // is a real instruction, as the later write shows.
    EXPECT_EQ(write_xmp_file(real_exiftool(), path, {{"city", "  "}}).error(), "Add some metadata before saving an XMP file.");
    EXPECT_EQ(write_xmp_file(real_exiftool(), path, {{"rating", "3"}, {"city", "x"}}).error(),
              "Could not save rating in an XMP file.");
    EXPECT_EQ(write_xmp_file(real_exiftool(), path, {{"city", "Bern"}, {"headline", "H"}}).value(), path);
    EXPECT_EQ(judge(path)["XMP-photoshop:City"], "Bern");
    // Existing file: an empty value clears its field, the rest stays.
    EXPECT_EQ(write_xmp_file(real_exiftool(), path, {{"city", ""}}).value(), path);
    const auto read = judge(path);
    EXPECT_FALSE(read.contains("XMP-photoshop:City"));
    EXPECT_EQ(read["XMP-photoshop:Headline"], "H");
}

TEST_F(MetadataCommands, PhotoInfoInBatchesWithGapsFromTheFirstSidecarOnly) {
    std::vector<std::string> paths;
    const auto first = make_jpeg(folder / "p0.jpg");
    paths.push_back(first.string());
    for (int i = 1; i < 61; ++i) {
        fs::copy_file(first, folder / ("p" + std::to_string(i) + ".jpg"));
        paths.push_back((folder / ("p" + std::to_string(i) + ".jpg")).string());
    }
    CountingExifTool counting{real_exiftool()};
    EXPECT_EQ(read_local_photo_info(counting, paths).value().size(), 61U);
    // Sixty-one photos take two runs, so a batch holds more than one photo but not all 61. There
    // are no sidecars yet that could add runs of their own.
    EXPECT_EQ(counting.runs.load(), 2);

    // p0.xmp is filed first, so p0.jpg.xmp is never used, even for fields p0.xmp lacks.
    ASSERT_TRUE(write_xmp_file(real_exiftool(), (folder / "p0.xmp").string(), {{"city", "Bern"}}).has_value());
    ASSERT_TRUE(write_xmp_file(real_exiftool(), (folder / "p0.jpg.xmp").string(), {{"caption", "other"}}).has_value());
    // The photo says Basel and its sidecar Bern. The photo's own value wins, and the sidecar only
    // supplies the title the photo lacks.
    ASSERT_TRUE(apply_local_image_metadata(real_exiftool(), (folder / "p1.jpg").string(), {{"city", "Basel"}}).has_value());
    ASSERT_TRUE(write_xmp_file(real_exiftool(), (folder / "p1.xmp").string(), {{"city", "Bern"}, {"title", "T"}}).has_value());
    const auto infos = read_local_photo_info(real_exiftool(), {paths[0], paths[1]}).value();
    ASSERT_EQ(infos.size(), 2U);
    EXPECT_EQ(infos[0].city, "Bern");
    EXPECT_EQ(infos[0].caption, "");
    EXPECT_EQ(infos[1].city, "Basel");
    EXPECT_EQ(infos[1].title, "T");
}

}  // namespace
}  // namespace fl::files
