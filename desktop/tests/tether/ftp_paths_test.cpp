/*
 * Checks how paths sent by a camera map into the tether folder and back, how upload names are
 * chosen, and how times and folder listings are written. The inputs are fixed literals except in
 * the last test, which fills a temporary folder and reads it back. Expected results are exact
 * strings, because clients parse the listing and time formats.
 */
#include "tether/ftp_listing.hpp"
#include "support/temp_folder.hpp"
#include "tether/ftp_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace fl::tether {
namespace {

// The current folder is given as the client sees it, with "/" standing for the tether folder
// itself.
struct ResolveCase {
    const char* current;
    const char* argument;
    const char* expected;  // below /photos
};

class ResolveTetherPath : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTetherPath, StaysInsideTheFolder) {
    const auto& c = GetParam();
    auto path = resolve_tether_path("/photos", c.current, c.argument);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->string(), std::string{"/photos"} + c.expected) << c.current << " + " << c.argument;
}

// A ".." at the top stays at the top: from /a, "b/../../.." goes to /a/b, /a, / and / again. A
// leading slash starts from the tether folder, so "/../../etc/passwd" ends at /photos/etc/passwd.
// A backslash is no separator here, which makes "a\..\b" one odd file name.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ResolveTetherPath,
    ::testing::Values(ResolveCase{"/", "", ""}, ResolveCase{"/DCIM", "", "/DCIM"}, ResolveCase{"/", "..", ""},
                      ResolveCase{"/", "../../x", "/x"}, ResolveCase{"/DCIM/100", "../101", "/DCIM/101"},
                      ResolveCase{"/DCIM", "/a//b/./c", "/a/b/c"}, ResolveCase{"/DCIM", "/../../etc/passwd", "/etc/passwd"},
                      ResolveCase{"/", "a\\..\\b", "/a\\..\\b"}, ResolveCase{"/a", "b/../../..", ""}));

TEST(FtpPaths, VirtualParentAndDisplayPaths) {
    EXPECT_EQ(tether_virtual_path("/photos", "/photos/DCIM/100"), "/DCIM/100");
    EXPECT_EQ(tether_virtual_path("/photos", "/photos"), "/");
    // A path outside the folder is shown as "/", so its real location does not reach the client.
    EXPECT_EQ(tether_virtual_path("/photos", "/elsewhere"), "/");
    EXPECT_EQ(parent_ftp_path("/DCIM/100"), "/DCIM");
    EXPECT_EQ(parent_ftp_path("/"), "/");
    // Display text does turn backslashes into slashes, unlike path resolution above.
    EXPECT_EQ(display_ftp_path("a\\b"), "/a/b");
    EXPECT_EQ(display_ftp_path(""), "/");
    // A byte that is not valid UTF-8 becomes the replacement character, EF BF BD.
    EXPECT_EQ(display_ftp_path("/x\xFFy"), "/x\xEF\xBF\xBDy");
}

TEST(FtpPaths, UploadNameIgnoresFolderParts) {
    EXPECT_EQ(upload_file_name("/DCIM/100/IMG_0001.JPG").value(), "IMG_0001.JPG");
    // Both kinds of slash separate folders here, and blanks are trimmed from the last part. What
    // remains must be a real name: "DCIM/" leaves nothing and "x/.." leaves "..", so both are
    // refused.
    EXPECT_EQ(upload_file_name("a\\b\\ c.jpg ").value(), "c.jpg");
    for (const char* refused : {"", ".", "..", "DCIM/", "x/..", "  "}) {
        EXPECT_EQ(upload_file_name(refused).error(), "Missing file name") << refused;
    }
}

TEST(FtpPaths, UniqueNameSeries) {
    EXPECT_EQ(unique_name_candidate("IMG_0001.JPG", 0, 5), "IMG_0001.JPG");
    EXPECT_EQ(unique_name_candidate("IMG_0001.JPG", 1, 5), "IMG_0001 (1).JPG");
    EXPECT_EQ(unique_name_candidate("IMG_0001.JPG", 9999, 5), "IMG_0001 (9999).JPG");
    // At the last attempt the third argument replaces the counter; in the other calls it has no
    // effect on the name.
    EXPECT_EQ(unique_name_candidate("IMG_0001.JPG", kFtpLastNameAttempt, 1234), "IMG_0001-1234.JPG");
    // A leading dot does not start an extension, so the number goes at the end; in "a.tar.gz" only
    // the part after the last dot is kept behind it.
    EXPECT_EQ(unique_name_candidate(".hidden", 2, 5), ".hidden (2)");
    EXPECT_EQ(unique_name_candidate("a.tar.gz", 1, 5), "a.tar (1).gz");
    EXPECT_EQ(unique_name_candidate("README", 3, 5), "README (3)");
}

TEST(FtpPaths, MdtmDigits) {
    EXPECT_EQ(mdtm_digits(1'709'294'405), "20240301120005");  // 1 March 2024 12:00:05 UTC
    // Times before 1970 are held at the epoch.
    EXPECT_EQ(mdtm_digits(-50), "19700101000000");
}

TEST(FtpListing, LongAndNameFormatsSortedByLine) {
    const std::vector<FtpListEntry> entries{{"IMG_1.JPG", false, 10'000}, {"sub", true, 4096}, {"IMG_2.JPG", false, 2000}};
    // Whole lines are sorted, not names. Sizes are padded on the left to 12 characters, so 2000
    // has more blanks and comes before 10000, and "-" sorts ahead of "d", which puts the folder
    // last.
    EXPECT_EQ(format_listing(entries, FtpListStyle::Long),
              "-rw-r--r-- 1 owner group         2000 Jan  1 00:00 IMG_2.JPG\r\n"
              "-rw-r--r-- 1 owner group        10000 Jan  1 00:00 IMG_1.JPG\r\n"
              "drw-r--r-- 1 owner group         4096 Jan  1 00:00 sub\r\n");
    EXPECT_EQ(format_listing(entries, FtpListStyle::NamesOnly), "IMG_1.JPG\r\nIMG_2.JPG\r\nsub\r\n");
    // A size wider than the 12 characters pushes the line out instead of being cut.
    EXPECT_EQ(format_listing({{"big", false, 1'234'567'890'123'456}}, FtpListStyle::Long),
              "-rw-r--r-- 1 owner group 1234567890123456 Jan  1 00:00 big\r\n");
}

TEST(FtpListing, ReadsAFolderWithoutHiddenEntries) {
    const fl::testing::TempFolder temp{"fl-list-"};
    const std::filesystem::path& folder = temp.path();
    std::ofstream{folder / ".DS_Store"} << "x";
    std::ofstream{folder / "a.jpg"} << "12345";
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_symlink(folder / "sub", folder / "link");
    auto entries = read_list_entries(folder);
    // Folder iteration has no fixed order, so the entries are sorted before they are checked by
    // index.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].name, "a.jpg");
    EXPECT_EQ(entries[0].size, 5U);
    EXPECT_EQ(entries[1].name, "link");
    EXPECT_FALSE(entries[1].directory);  // the link is described, not followed
    EXPECT_TRUE(entries[2].directory);
    // A folder that cannot be found gives an empty list, not an exception.
    EXPECT_TRUE(read_list_entries(folder / "missing").empty());
}

}  // namespace
}  // namespace fl::tether
