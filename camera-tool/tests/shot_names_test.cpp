/*
 * Checks the rules that turn camera names into file names, and the search for free names and
 * existing copies in a folder. The first tests work on text alone: splitting, video endings,
 * cleaning and digits. The FolderNames tests put real files in a temporary folder and query it
 * through Folder and FolderSnapshot.
 */
#include "shot_names.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace fl::camlink {
namespace {

TEST(ShotNames, SplitNameFollowsTheLastDot) {
    struct Case {
        std::string_view name, base, extension;
    };
    // A leading dot belongs to the base, so ".hidden" has no extension.
    for (const auto& c : std::vector<Case>{{"IMG_0001.JPG", "IMG_0001", "JPG"},
                                           {"archive.tar.gz", "archive.tar", "gz"},
                                           {"CLIP", "CLIP", ""},
                                           {".hidden", ".hidden", ""},
                                           {"", "", ""}}) {
        const NameParts parts = split_name(c.name);
        EXPECT_EQ(parts.base, c.base) << c.name;
        EXPECT_EQ(parts.extension, c.extension) << c.name;
    }
}

TEST(ShotNames, VideoExtensionsInAnyCase) {
    for (const auto* name : {"a.mov", "A.MOV", "b.Mp4", "c.m4v", "d.AVI", "e.mts", "f.M2TS"}) EXPECT_TRUE(is_video_name(name)) << name;
    // Only the last extension decides, and a bare "mov" has none.
    for (const auto* name : {"a.jpg", "mov", "a.mov.jpg", "a.movie", ""}) EXPECT_FALSE(is_video_name(name)) << name;
}

TEST(ShotNames, SafeFileNames) {
    struct Case {
        std::string camera, safe;
    };
    // Each undecodable byte becomes one U+FFFD, so the two bytes of the cut character give two.
    // The name with a zero byte needs its length, 7, spelled out, or the string would end at that
    // byte.
    const std::vector<Case> cases{
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {"../x.jpg", ".._x.jpg"},
        {std::string("a\0b.jpg", 7), "a_b.jpg"},
        {"", "photo.jpg"},
        {".", "photo.jpg"},
        {"..", "photo.jpg"},
        {"caf\xC3\xA9.jpg", "caf\xC3\xA9.jpg"},
        {"bad\xFF.jpg", "bad\xEF\xBF\xBD.jpg"},
        {"cut\xE2\x82.jpg", "cut\xEF\xBF\xBD\xEF\xBF\xBD.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.camera), c.safe) << c.camera;

    const std::string long_name = std::string(300, 'a') + ".jpg";
    // The extension survives the cut: 251 + 4 = 255 bytes.
    EXPECT_EQ(safe_file_name(long_name), std::string(251, 'a') + ".jpg");
    // A cut never splits a character: 200 two-byte letters are 400 bytes.
    std::string letters;
    for (int i = 0; i < 200; ++i) letters += "\xC3\xA9";
    const std::string cut = safe_file_name(letters + ".jpg");
    // 255 less 4 for ".jpg" leaves 251, but a letter takes two bytes, so the cut falls at 250.
    EXPECT_EQ(cut, letters.substr(0, 250) + ".jpg");
}

TEST(ShotNames, DigitsOfEveryScriptCount) {
    for (const auto* text : {"2", "17", "\u0663", "\u0967\u0968", "\uFF15", "\U0001D7D8"}) EXPECT_TRUE(is_all_digits(text)) << text;
    for (const auto* text : {"", "edit", "1a", "-1", "\u00BD", "\xFF"}) EXPECT_FALSE(is_all_digits(text)) << text;
}

class FolderNames : public ::testing::Test {
protected:
    // One byte long, which is the size the already_copied() checks below ask for.
    void put(const std::string& name) { std::ofstream(path / name) << "x"; }
    // reserved plays the part of names that are promised but not yet on disk.
    std::string unique(const std::string& name, const std::set<std::string>& reserved = {}) const {
        return unique_name(Folder(path), name, [&](const std::string& n) { return reserved.contains(n); });
    }
    fl::testing::TempFolder scratch{"camlink-names-"};
    std::filesystem::path path = scratch.path();
};

TEST_F(FolderNames, UniqueNameNumbersFromTwo) {
    EXPECT_EQ(unique("IMG_0001.JPG"), "IMG_0001.JPG");
    put("IMG_0001.JPG");
    EXPECT_EQ(unique("IMG_0001.JPG"), "IMG_0001-2.JPG");
    put("IMG_0001-2.JPG");
    EXPECT_EQ(unique("IMG_0001.JPG"), "IMG_0001-3.JPG");
    EXPECT_EQ(unique("IMG_0001.JPG", {"IMG_0001-3.JPG"}), "IMG_0001-4.JPG");
    put("CLIP");
    EXPECT_EQ(unique("CLIP"), "CLIP-2");
    // A check that follows the link would find no target and call the name free.
    std::filesystem::create_symlink(path / "nowhere", path / "LINK.JPG");
    EXPECT_EQ(unique("LINK.JPG"), "LINK-2.JPG") << "a broken link is an entry too";
}

TEST_F(FolderNames, UniqueNameGivesUpAfterNineHundredNinetyNine) {
    put("X.JPG");
    for (int n = 2; n <= 999; ++n) put("X-" + std::to_string(n) + ".JPG");
    // With the plain name and -2 to -999 all taken, the plain name comes back, so the result is no
    // proof that a name is free.
    EXPECT_EQ(unique("X.JPG"), "X.JPG");
}

TEST_F(FolderNames, UniqueNamesStayWithinTheNameLimit) {
    const std::string longest = std::string(251, 'a') + ".jpg";
    put(longest);
    // The number takes its room from the base: 249 + 2 + 4 = 255 bytes.
    EXPECT_EQ(unique(longest), std::string(249, 'a') + "-2.jpg");
}

TEST_F(FolderNames, AlreadyCopiedNeedsANameAndASize) {
    put("IMG_0001.JPG");
    const Folder folder(path);
    FolderSnapshot snapshot(folder);
    EXPECT_TRUE(already_copied(folder, snapshot, "IMG_0001.JPG", 1));
    EXPECT_FALSE(already_copied(folder, snapshot, "IMG_0001.JPG", 0));
    EXPECT_FALSE(already_copied(folder, snapshot, "IMG_0001.JPG", -1));
    EXPECT_FALSE(already_copied(folder, snapshot, "", 1));
    const Folder missing(path / "missing");
    FolderSnapshot nothing(missing);
    // A folder that does not exist holds no copies; it is not an error.
    EXPECT_FALSE(already_copied(missing, nothing, "IMG_0001.JPG", 1));
}

TEST_F(FolderNames, OneSnapshotListsTheFolderOnce) {
    const Folder folder(path);
    FolderSnapshot snapshot(folder);
    // Asked before the next file lands, so the listing is fixed by then.
    EXPECT_FALSE(already_copied(folder, snapshot, "IMG_0001.JPG", 1));
    put("IMG_0001-2.JPG");  // lands after the snapshot was taken: one of this session's own
    EXPECT_FALSE(already_copied(folder, snapshot, "IMG_0001.JPG", 1));
    FolderSnapshot fresh(folder);
    // A new snapshot sees the numbered file and takes it for a copy of IMG_0001.JPG.
    EXPECT_TRUE(already_copied(folder, fresh, "IMG_0001.JPG", 1));
}

}  // namespace
}  // namespace fl::camlink
