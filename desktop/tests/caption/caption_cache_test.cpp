/*
 * Exercises measuring, pruning and clearing of the caption cache on real files below a temporary
 * home. Most tests share a fixture that knows where the cache lies, creates files of a given size
 * and age, and measures the result. Sizes are picked so that each expected total can be worked out
 * by hand, and ages decide which files pruning takes first. Removal failures are produced by
 * replacing one function of a Remover, the object through which prune and clear delete files. The
 * path comparison at the end needs no files at all.
 */
#include "caption/caption_cache.hpp"

#include "support/scoped_env.hpp"
#include "support/scoped_home.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <set>

namespace fl::caption {
namespace {

using fl::testing::ScopedEnv;
using fl::testing::ScopedHome;
using fl::testing::TempFolder;

constexpr std::uint64_t kMb = 1024 * 1024;

// GoogleTest builds a new fixture for each test, so each starts with its own home. Members are
// initialised in the order written: home has to come first because app is derived from it, and
// root from app.
struct CacheTest : ::testing::Test {
    ScopedHome home;
    fs::path app = home.path() / "Library/Application Support/Ferry Lane Desktop";
    fs::path root = app / "caption-cache";

    // A file of size bytes, modified at the given second since the epoch.
    fs::path file(const fs::path& path, std::uint64_t size, std::int64_t modified = 1'700'000'000) {
        fs::create_directories(path.parent_path());
        // The temporary stream is flushed and closed here, before the time is set. A write
        // arriving after utimensat would replace the chosen time with the present one.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        // The first entry is the access time, the second the modification time.
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }
    // One file in each place of the cache: thumbs, a folder in thumbs, previews, local-scan, loose.
    void fill_each_place(std::array<std::uint64_t, 5> sizes) {
        const char* places[] = {"thumbs/a.jpg", "thumbs/nested/b.jpg", "previews/c.jpg", "local-scan/d.jpg", "loose.jpg"};
        for (std::size_t i = 0; i < sizes.size(); ++i) file(root / places[i], sizes[i]);
    }
    // The error text is evaluated only when the check fails, so error() is not called on a good
    // result. A failed measurement is recorded and then yields zeros, so the calling test runs on.
    StorageUsage usage() {
        auto measured = storage_usage();
        EXPECT_TRUE(measured) << measured.error();
        return measured.value_or(StorageUsage{});
    }
};

// Measuring and pruning have to leave the disk untouched when there is no cache yet; only clearing
// creates the folder.
TEST_F(CacheTest, FreshAccountMeasuresZeroAndCreatesNothingUntilCleared) {
    EXPECT_EQ(usage(), StorageUsage{});
    EXPECT_FALSE(fs::exists(app));
    auto pruned = prune_caption_cache(1);
    ASSERT_TRUE(pruned);
    EXPECT_FALSE(fs::exists(app));

    auto cleared = clear_caption_cache();
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(*cleared, StorageUsage{});
    EXPECT_TRUE(is_real_folder(root));

    auto path = caption_cache_root();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, root.string());
}

TEST_F(CacheTest, MeasuresEachFolderAndTheRestOfTheCache) {
    fill_each_place({100, 20, 300, 4, 5});
    file(app / "settings.bin", 1000);
    // The nested file counts towards thumbs: 100 + 20 = 120. Local-scan and loose files form the
    // rest: 4 + 5 = 9. The cache is 120 + 300 + 9 = 429, and the 1000 bytes of settings bring the
    // app to 1429 without adding to cache_files.
    const StorageUsage expected{.app_bytes = 1429, .cache_bytes = 429, .thumbs_bytes = 120, .previews_bytes = 300,
                                .other_cache_bytes = 9, .cache_files = 5};
    EXPECT_EQ(usage(), expected);
    // The comparison is on the dumped text, so the order of the keys is fixed as well as their
    // names.
    EXPECT_EQ(to_json(expected).dump(),
              R"({"appBytes":1429,"cacheBytes":429,"thumbsBytes":120,"previewsBytes":300,"otherCacheBytes":9,"cacheFiles":5})");
}

TEST_F(CacheTest, PrunesOldestFirstDownToTheLimitAndKeepsLocalScanAndLooseFiles) {
    // 30 MB of thumbnails and previews; at equal times thumbs go first, as they are listed first.
    file(root / "previews/p1.jpg", 5 * kMb, 100);
    file(root / "previews/p2.jpg", 5 * kMb, 200);
    file(root / "thumbs/t1.jpg", 5 * kMb, 200);
    file(root / "thumbs/sub/t2.jpg", 5 * kMb, 400);
    file(root / "previews/p3.jpg", 5 * kMb, 500);
    file(root / "thumbs/t3.jpg", 5 * kMb, 600);
    file(root / "local-scan/old.jpg", 5 * kMb, 1);
    file(root / "loose.jpg", kMb, 1);

    // Going from 30 MB to 20 MB takes two files: p1 (time 100) leaves 25, then t1 is taken before
    // p2, both being of time 200. Pruning stops on reaching the limit exactly. The local-scan and
    // loose files are the oldest of all, yet they are neither removed nor counted against the
    // limit.
    auto pruned = prune_caption_cache(20 * kMb);
    ASSERT_TRUE(pruned) << pruned.error();
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) left.insert(fs::relative(entry.path(), root).string());
    EXPECT_EQ(left, (std::set<std::string>{"loose.jpg", "local-scan/old.jpg", "previews/p2.jpg", "thumbs/sub/t2.jpg", "previews/p3.jpg",
                                           "thumbs/t3.jpg"}));
    EXPECT_EQ(pruned->thumbs_bytes + pruned->previews_bytes, 20 * kMb);

    // A limit of 0 does not mean "empty the cache": nothing is removed and the same figures come
    // back.
    auto unchanged = prune_caption_cache(0);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, *pruned);
}

TEST_F(CacheTest, AFileThatCannotBeRemovedStillCountsAndTheNextOneIsTried) {
    const auto stuck = file(root / "thumbs/stuck.jpg", 10, 100);
    file(root / "thumbs/next.jpg", 10, 100);
    file(root / "previews/newer.jpg", 10, 200);
    file(root / "previews/newest.jpg", 10, 300);
    std::vector<fs::path> tried;
    Remover remover = system_remover();
    // Notes each attempt, including the refused one, and passes all paths but the stuck one to the
    // real remover.
    remover.remove_file = [&](const fs::path& path) {
        tried.push_back(path);
        return path == stuck ? std::make_error_code(std::errc::permission_denied) : system_remover().remove_file(path);
    };
    auto pruned = prune_caption_cache(20, remover);
    ASSERT_TRUE(pruned);
    // The total starts at 40. The refused removal leaves it there, next.jpg brings it to 30 and
    // newer.jpg to 20, which meets the limit, so newest.jpg is not tried. The 20 bytes left are
    // the stuck file and the newest one.
    EXPECT_EQ(tried, (std::vector<fs::path>{stuck, root / "thumbs/next.jpg", root / "previews/newer.jpg"}));
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_TRUE(fs::exists(root / "previews/newest.jpg"));
    EXPECT_EQ(pruned->cache_bytes, 20U);
}

TEST_F(CacheTest, ClearEmptiesTheThreeFoldersAndStopsAtTheFirstFailure) {
    fill_each_place({1, 1, 1, 1, 7});
    Remover failing = system_remover();
    failing.remove_file = [&](const fs::path& path) {
        return path.filename() == "c.jpg" ? std::make_error_code(std::errc::permission_denied) : system_remover().remove_file(path);
    };
    // The folders are cleared in the order thumbs, previews, local-scan. The failure at c.jpg in
    // previews therefore comes after thumbs has been emptied, nested folder included, and before
    // local-scan is touched.
    auto failed = clear_caption_cache(failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not clear cache file: " + std::make_error_code(std::errc::permission_denied).message());
    EXPECT_FALSE(fs::exists(root / "thumbs/a.jpg"));
    EXPECT_FALSE(fs::exists(root / "thumbs/nested"));
    EXPECT_TRUE(fs::exists(root / "local-scan/d.jpg"));

    auto cleared = clear_caption_cache();
    ASSERT_TRUE(cleared) << cleared.error();
    // A second run completes what the failed one left. The loose file of 7 bytes is outside the
    // three folders and survives; the folders themselves are present again and empty.
    EXPECT_EQ(*cleared, (StorageUsage{.app_bytes = 7, .cache_bytes = 7, .other_cache_bytes = 7, .cache_files = 1}));
    for (const char* sub : {"thumbs", "previews", "local-scan"}) EXPECT_TRUE(is_real_folder(root / sub)) << sub;
}

TEST_F(CacheTest, ClearRefusesAFolderOutsideTheCache) {
    TempFolder outside;
    file(outside / "keep.jpg", 1);
    EXPECT_EQ(clear_cache_folder(outside.path(), root), std::unexpected(std::string{"Refusing to clear a folder outside the caption cache"}));
    EXPECT_TRUE(fs::exists(outside / "keep.jpg"));
    // A folder that does not exist is nothing to clear, and counts as success as long as it lies
    // inside the root.
    EXPECT_TRUE(clear_cache_folder(root / "missing", root));
}

// Links inside the cache and sub-folders that are links: nothing they point to is measured,
// pruned or cleared; clearing removes the links themselves.
TEST_F(CacheTest, LinksAreNeverFollowed) {
    TempFolder outside;
    const auto kept = file(outside / "photo.jpg", 1000, 1);
    file(outside / "folder/inner.jpg", 1000, 1);
    file(root / "thumbs/own.jpg", 10, 500);
    fs::create_symlink(kept, root / "thumbs/link.jpg");
    fs::create_symlink(outside / "folder", root / "thumbs/link-folder");
    // Here the sub-folders themselves are links, whereas the two links above sit inside a real
    // thumbs folder.
    fs::create_symlink(outside.path(), root / "previews");
    fs::create_symlink(outside / "folder", root / "local-scan");

    EXPECT_EQ(usage(), (StorageUsage{.app_bytes = 10, .cache_bytes = 10, .thumbs_bytes = 10, .cache_files = 1}));
    // The files behind the links are dated 1, older than own.jpg at 500, so they would be the
    // first to go if pruning followed links.
    ASSERT_TRUE(prune_caption_cache(1));
    EXPECT_FALSE(fs::exists(root / "thumbs/own.jpg"));
    EXPECT_TRUE(fs::exists(kept));

    auto cleared = clear_caption_cache();
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(outside / "folder/inner.jpg"));
    // symlink_status looks at the link and not its target, so a link left behind would be noticed
    // even if it were dangling. A cleared link is not replaced by a real folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "thumbs/link.jpg")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "previews")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "local-scan")));
    EXPECT_EQ(*cleared, StorageUsage{});
}

// The cache folder itself may have been moved elsewhere by its owner: it counts where it points.
TEST_F(CacheTest, ACacheFolderThatIsALinkCountsWhereItPoints) {
    TempFolder moved;
    file(moved / "thumbs/a.jpg", 30);
    file(moved / "previews/b.jpg", 20);
    file(app / "other.bin", 5);
    fs::create_symlink(moved.path(), root);
    // The app total does not follow the link, so it holds only the 5 bytes of other.bin and is
    // smaller than the cache total. Pruning to 25 then removes the 30-byte thumbnail, as thumbs go
    // first at equal times, and leaves 20.
    EXPECT_EQ(usage(), (StorageUsage{.app_bytes = 5, .cache_bytes = 50, .thumbs_bytes = 30, .previews_bytes = 20, .cache_files = 2}));
    ASSERT_TRUE(prune_caption_cache(25));
    EXPECT_EQ(usage().cache_bytes, 20U);
}

TEST_F(CacheTest, WithoutAUsableHomeEveryCommandFails) {
    // No value, an empty one, and one holding bytes that cannot occur in UTF-8 all give the same
    // error from each command.
    for (std::optional<std::string> value : {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"/home/\xff\xfe"}}) {
        ScopedEnv bad_home{"HOME", value};
        const std::unexpected<std::string> not_set{"HOME is not set"};
        EXPECT_EQ(caption_cache_root(), not_set);
        EXPECT_EQ(storage_usage(), not_set);
        EXPECT_EQ(clear_caption_cache(), not_set);
        EXPECT_EQ(prune_caption_cache(10), not_set);
    }
}

TEST(PathInside, ComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* root;
        bool inside;
    };
    // "/cache" begins with the letters of "/c" but is another component, so it is outside. The
    // root is not inside itself, with or without a final slash. A "." step is ignored, while a
    // path that climbs out through ".." is refused.
    const Case cases[] = {
        {"/c/thumbs/a.jpg", "/c", true},   {"/c/thumbs", "/c/", true},       {"/c", "/c", false},
        {"/c/", "/c", false},              {"/cache/a.jpg", "/c", false},    {"/c/../x/a.jpg", "/c", false},
        {"/c/./thumbs/a.jpg", "/c", true}, {"/other/c/a.jpg", "/c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_inside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

}  // namespace
}  // namespace fl::caption
