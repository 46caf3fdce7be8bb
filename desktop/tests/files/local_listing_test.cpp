/*
 * Checks how local folders, sidebar places, cloud storage files and the viewer's cache folder are
 * found, using real files in temporary folders. A test lays out a small tree with the awkward
 * entries in it, makes the call and compares names, order and flags with what should remain. The
 * listings return either a value or an error text, and the error texts are compared word for word.
 * The sort is also tested alone, on entries that exist only in memory. Temporary folders live as
 * long as their test's variables, so they must stay in scope until the last check.
 */
#include "files/local_listing.hpp"

#include "files/local_places.hpp"
#include "files_fixture.hpp"
#include "support/scoped_tmpdir.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace fl::files {
namespace {

using namespace fl::files::testing;
using fl::testing::TempFolder;
namespace fs = std::filesystem;

// Keeps the order of the entries, so one comparison against a list checks both which files were
// taken and how they were sorted.
std::vector<std::string> names_of(const std::vector<LocalFileEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// Of everything in the top folder only two plain files may remain: the dot file, the unfinished
// .part file, the subfolder and both kinds of symbolic link are dropped.
TEST(ListLocalFiles, LeavesOutHiddenPartialFoldersAndLinks) {
    TempFolder folder;
    // The five bytes written here are what the size check below expects.
    for (const char* name : {"b.jpg", "A.jpg", ".DS_Store", "c.jpg.part"}) write_file(folder / name, "12345");
    fs::create_directory(folder / "sub");
    write_file(folder / "sub" / "inner.jpg", "");
    fs::create_symlink(folder / "b.jpg", folder / "link.jpg");
    fs::create_directory_symlink(folder / "sub", folder / "linked-sub");

    auto flat = list_local_files(folder.path().string(), Recursive::No);
    ASSERT_TRUE(flat.has_value()) << flat.error();
    ASSERT_EQ(names_of(*flat), (std::vector<std::string>{"A.jpg", "b.jpg"}));
    EXPECT_EQ((*flat)[0].path, (folder / "A.jpg").string());
    EXPECT_EQ((*flat)[0].size, 5U);
    // A present-day time in seconds would be far below this bound, so the check fails if the unit
    // is coarser than milliseconds.
    EXPECT_GT((*flat)[0].modified, 1'600'000'000'000U);

    // The linked folder is not entered, so inner.jpg comes once.
    auto deep = list_local_files(folder.path().string(), Recursive::Yes);
    EXPECT_EQ(names_of(deep.value()), (std::vector<std::string>{"A.jpg", "b.jpg", "inner.jpg"}));
}

// The listed folder counts as level zero. Files d0 to d5 lie one folder deeper each time, so d4 is
// four levels down and still listed, while d5 is one too deep and is left out without an error.
TEST(ListLocalFiles, StopsFourLevelsDown) {
    TempFolder folder;
    fs::path level = folder.path();
    for (int depth = 0; depth <= 5; ++depth) {
        // Nothing else creates the "sub" folders, so write_file has to make the missing parents.
        write_file(level / ("d" + std::to_string(depth) + ".jpg"), "");
        level /= "sub";
    }
    auto deep = list_local_files(folder.path().string(), Recursive::Yes);
    EXPECT_EQ(names_of(deep.value()), (std::vector<std::string>{"d0.jpg", "d1.jpg", "d2.jpg", "d3.jpg", "d4.jpg"}));
}

TEST(ListLocalFiles, HoldsAtMost4000SortedFiles) {
    TempFolder folder;
    // Names run from IMG_10000 down to IMG_5501, so they are created in falling order and a
    // listing in creation order would fail the sort check.
    for (int i = 0; i < 4500; ++i) {
        const auto name = folder / ("IMG_" + std::to_string(10000 - i) + ".jpg");
        ::close(::open(name.c_str(), O_CREAT | O_WRONLY, 0644));
    }
    auto listed = list_local_files(folder.path().string(), Recursive::No).value();
    ASSERT_EQ(listed.size(), 4000U);
    // Plain byte order is enough here, as the names differ only in their digits. The test does not
    // fix which 4000 of the 4500 are kept.
    EXPECT_TRUE(std::ranges::is_sorted(listed, {}, &LocalFileEntry::name));
}

TEST(ListLocalFiles, SortsByFullLowerCaseAsBytesAndKeepsTies) {
    std::vector<LocalFileEntry> entries;
    for (const char* name : {"e.jpg", "\u00c9.jpg", "a.jpg", "\u00e9.jpg", "B.jpg", "b.jpg", "\u00df.jpg", "ss.jpg",
                             "\u0130x.jpg", "iz.jpg", "ab", "a"})
        entries.push_back(LocalFileEntry{name, name, 0, 0});
    // Comparison is by the UTF-8 bytes of the lower-case name. "a.jpg" precedes "ab" because "."
    // is 2E and "b" is 62. "ß" is already lower case and is not spelled out as "ss", so its bytes
    // C3 9F put it after "ss.jpg" and before "é", which is C3 A9.
    sort_by_lower_name(entries);
    // "É" and "é" both lower to U+00E9, after every ASCII letter; "İ" lowers to "i" plus a
    // combining dot (U+0307), which sorts after "iz"; "B" and "b" keep their order.
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"a", "a.jpg", "ab", "B.jpg", "b.jpg", "e.jpg", "iz.jpg",
                                                           "\u0130x.jpg", "ss.jpg", "\u00df.jpg", "\u00c9.jpg",
                                                           "\u00e9.jpg"}));
}

// The texts are part of the contract, down to the operating system's wording and number for a
// missing folder. A relative path is refused for being relative, with no word on whether it
// exists.
TEST(ListLocalFiles, ErrorsInTheirOrder) {
    TempFolder folder;
    write_file(folder / "a.jpg", "");
    EXPECT_EQ(list_local_files((folder / "a.jpg").string(), Recursive::No).error(), "Upload watch path must be a folder");
    EXPECT_EQ(list_local_files((folder / "none").string(), Recursive::No).error(),
              "Could not read folder: No such file or directory (os error 2)");
    EXPECT_EQ(list_local_files("rel", Recursive::No).error(), "Download path must be absolute");
    EXPECT_EQ(list_local_child_dirs((folder / "a.jpg").string()).error(), "Choose a folder");
}

TEST(ListLocalChildDirs, HoldsAtMost500AndKnowsWhichHaveSubfolders) {
    TempFolder folder;
    // A hundred folders more than the limit: the surplus is dropped and the call still succeeds.
    for (int i = 0; i < 600; ++i) fs::create_directory(folder / ("f" + std::to_string(i)));
    EXPECT_EQ(list_local_child_dirs(folder.path().string()).value().size(), 500U);

    TempFolder small;
    fs::create_directories(small / "Has" / "child");
    // Neither a hidden child nor a link to a folder counts as a subfolder, so "hidden-only" and
    // "linked" both report none. The hidden ".secret" is not listed at all.
    fs::create_directories(small / "hidden-only" / ".git");
    fs::create_directories(small / "linked");
    fs::create_directory_symlink(small / "Has", small / "linked" / "to-has");
    fs::create_directories(small / ".secret");
    auto dirs = list_local_child_dirs(small.path().string()).value();
    ASSERT_EQ(dirs.size(), 3U);
    EXPECT_EQ(dirs[0].name, "Has");
    EXPECT_TRUE(dirs[0].has_subfolders);
    EXPECT_EQ(dirs[1].name, "hidden-only");
    EXPECT_FALSE(dirs[1].has_subfolders);
    EXPECT_EQ(dirs[2].name, "linked");
    EXPECT_FALSE(dirs[2].has_subfolders);
}

// Home comes first, then the volumes sorted without regard to case. Two names that lead to the
// same folder give one place, so "Alpha" and its link count once. A plain file and a hidden folder
// are not volumes, which leaves four places.
TEST(ListLocalPlaces, HomeThenVolumesOnceEach) {
    TempFolder home;
    TempFolder volumes;
    fs::create_directories(home / "Pictures");
    fs::create_directories(volumes / "zeta");
    fs::create_directories(volumes / "Alpha");
    fs::create_directory_symlink(volumes / "Alpha", volumes / "alpha-again");
    // A link to the root is a volume in its own right: it keeps the link's name while its path
    // becomes "/".
    fs::create_directory_symlink("/", volumes / "Macintosh HD");
    write_file(volumes / "not-a-folder", "");
    fs::create_directories(volumes / ".hidden");
    auto places = list_local_places(PlaceRoots{home.path(), volumes.path()}).value();
    ASSERT_EQ(places.size(), 4U);
    EXPECT_EQ(places[0].name, "Home");
    EXPECT_EQ(places[0].kind, "home");
    EXPECT_TRUE(places[0].has_subfolders);
    EXPECT_EQ(places[1].kind, "volume");
    // The expected path is resolved as well, because the temporary folder may itself lie behind a
    // link, as /var does on macOS.
    EXPECT_EQ(places[1].path, fs::canonical(volumes / "Alpha").string());
    EXPECT_EQ(places[2].name, "Macintosh HD");
    EXPECT_EQ(places[2].path, "/");
    EXPECT_EQ(places[3].name, "zeta");

    // With no home and no volumes folder to read, the result is an error and not an empty list.
    EXPECT_EQ(list_local_places(PlaceRoots{std::nullopt, home / "none"}).error(), "Could not find folders on this Mac.");
}

TEST(MaterializedStorageFiles, OnlyFilesWhoseContentsAreOnDisk) {
    TempFolder home;
    const auto drive = home / "Library" / "CloudStorage" / "FerryLane-demo";
    write_file(drive / "a" / "b.jpg", "pixels");
    write_file(drive / "a" / "empty.jpg", "");
    // truncate gives the file a size of one megabyte without writing data, so it looks like a
    // placeholder whose contents are not on disk. Its size alone would not tell it from a real
    // file.
    run_program({"truncate", "-s", "1M", (drive / "a" / "placeholder.jpg").string()});
    write_file(home / "Library" / "CloudStorage" / "Other" / "a" / "c.jpg", "pixels");
    // The rest must yield nothing: an empty file, a file that exists only under another provider's
    // folder, the bare root with and without a slash, and a path with ".." even though it would
    // lead to b.jpg.
    const std::vector<std::string> paths{"/Storage/a/b.jpg", "\\Storage\\a\\b.jpg", "/Storage/a/placeholder.jpg",
                                         "/Storage/a/empty.jpg", "/Storage/a/c.jpg", "/Storage", "/Storage/",
                                         "/Storage/a/../a/b.jpg"};
    const auto found = materialized_storage_files(paths, home.path());
    // Keys are the paths exactly as they were asked for, so a caller can look up its own backslash
    // spelling. Both spellings lead to the same file.
    const std::map<std::string, std::string> expected{{"/Storage/a/b.jpg", (drive / "a" / "b.jpg").string()},
                                                      {"\\Storage\\a\\b.jpg", (drive / "a" / "b.jpg").string()}};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(materialized_storage_files(paths, std::nullopt).empty());
}

TEST(ViewerCacheDir, IsAPrivateFolderOfTheUser) {
    // Must be set up before the call, since the expected folder lies inside this temporary
    // directory.
    fl::testing::ScopedTmpdir tmpdir;
    const auto folder = viewer_cache_dir().value();
    EXPECT_EQ(folder, (tmpdir.private_folder("ferrylane") / "ferrylane-viewer").string());
    // Nothing else in the test makes this folder, so the call has to create it as well as name it.
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace fl::files
