/*
 * Checks the files that the bridge leaves for the Finder side: connection.json with the port and
 * token, and the temporary files with their names. The tests work on real files and compare exact
 * text, permissions and names. The scoped home or temporary folder is declared first in each test,
 * before the call that writes or names a file.
 */
#include "bridge/connection_file.hpp"

#include "platform/state_file.hpp"
#include "support/scoped_tmpdir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

namespace fl::bridge {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link would show its own mode and not its target's. The mask drops the
// file type bits: 0100600 becomes 0600. If the call fails, the zeroed struct gives 0, which
// matches none of the expected modes.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

using fl::testing::ScopedTmpdir;

TEST(ConnectionFile, WrittenCompactPortThenTokenAndPrivate) {
    testing::ScopedHome home;
    const fs::path folder = home.path() / "Library/Application Support/com.ferrylane.desktop/file-provider";
    ASSERT_TRUE(write_connection_file(folder, 49152, "abc"));
    // Compares the whole text, so the order of the keys and the absence of blanks are part of what
    // is checked.
    EXPECT_EQ(platform::read_state_file(folder / "connection.json"), R"({"port":49152,"token":"abc"})");
    // The file holds the token, so no user but the owner may read it.
    EXPECT_EQ(mode_of(folder / "connection.json"), 0600u);
    EXPECT_EQ(mode_of(folder), 0700u);

    // A second start replaces the file; no temporary file is left beside it.
    ASSERT_TRUE(write_connection_file(folder, 50000, "def"));
    EXPECT_EQ(platform::read_state_file(folder / "connection.json"), R"({"port":50000,"token":"def"})");
    EXPECT_EQ(std::distance(fs::directory_iterator{folder}, fs::directory_iterator{}), 1);
}

TEST(ConnectionFile, FailureIsReportedAsNotSaved) {
    testing::ScopedHome home;
    // A regular file stands where a folder is needed, so "file/sub" cannot be created whatever
    // rights the user running the test has.
    const fs::path blocker = home.path() / "file";
    ASSERT_TRUE(platform::write_state_file(blocker, "x"));
    auto written = write_connection_file(blocker / "sub", 1, "t");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Could not save the Finder connection: ")) << written.error();
}

TEST(FinderTempPath, UniqueNamesInThePrivateFolder) {
    ScopedTmpdir tmp;
    // The process id is part of the name, which keeps two running processes apart. Within one
    // process the rest of the name must differ.
    const std::string prefix = "ferrylane-finder-" + std::to_string(::getpid()) + "-";
    std::vector<std::thread> threads;
    // One list for each thread, all made before the first thread starts, so the threads append
    // without a lock and their references stay valid.
    std::vector<std::vector<fs::path>> names(4);
    for (auto& list : names)
        threads.emplace_back([&list] {
            for (int i = 0; i < 200; ++i) list.push_back(*finder_temp_path());
        });
    for (auto& thread : threads) thread.join();
    std::set<fs::path> unique;
    for (const auto& list : names)
        for (const auto& name : list) {
            EXPECT_EQ(name.parent_path(), tmp.private_folder("ferrylane-finder"));
            EXPECT_TRUE(name.filename().string().starts_with(prefix)) << name;
            unique.insert(name);
        }
    // 4 threads with 200 names each give 800. A name handed out twice would collapse in the set
    // and lower the count.
    EXPECT_EQ(unique.size(), 800u);
    EXPECT_EQ(mode_of(names[0][0].parent_path()), 0700u);
}

TEST(FinderTempPath, FilesAreExclusiveAndPrivate) {
    ScopedTmpdir tmp;
    auto file = create_finder_temp_file();
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(mode_of(file->path), 0600u);
    EXPECT_TRUE(fs::is_regular_file(file->path));
    fs::remove(file->path);
}

}  // namespace
}  // namespace fl::bridge
