#include "platform/paths.hpp"

#include "support/scoped_tmpdir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fl::platform {
namespace {

namespace fs = std::filesystem;

TEST(Paths, FoldersHangOffHome) {
    testing::ScopedHome home;
    const fs::path support = home.path() / "Library" / "Application Support";
    EXPECT_EQ(*companion_lock_path(), support / "Ferry Lane" / "companion.lock");
    EXPECT_EQ(*desktop_support_folder(), support / "Ferry Lane Desktop");
    EXPECT_EQ(*bridge_support_folder(), support / "com.ferrylane.desktop" / "file-provider");
}

TEST(Paths, MissingHomeIsReported) {
    testing::ScopedHome home;
    ::unsetenv("HOME");
    EXPECT_EQ(home_folder().error(), "HOME is not set");
    EXPECT_EQ(companion_lock_path().error(), "HOME is not set");
    // The bridge goes on with the user database's home rather than a folder shared in /tmp.
    auto bridge = bridge_support_folder();
    ASSERT_TRUE(bridge.has_value());
    EXPECT_FALSE(bridge->string().starts_with("/tmp"));
}

class PrivateTempFolder : public ::testing::Test {
protected:
    fs::path expected_folder() const { return tmp_.private_folder("ferrylane-test"); }
    const fs::path& base() const { return tmp_.path(); }
    testing::ScopedTmpdir tmp_;
};

TEST_F(PrivateTempFolder, IsCreatedPrivate) {
    auto folder = private_temp_folder("ferrylane-test");
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, expected_folder());
    struct stat info {};
    ASSERT_EQ(::stat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PrivateTempFolder, LooseModeIsTightened) {
    fs::create_directory(expected_folder());
    ::chmod(expected_folder().c_str(), 0777);
    ASSERT_TRUE(private_temp_folder("ferrylane-test").has_value());
    struct stat info {};
    ::stat(expected_folder().c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PrivateTempFolder, PlantedLinkIsRefused) {
    fs::create_directory(base() / "elsewhere");
    fs::create_directory_symlink(base() / "elsewhere", expected_folder());
    EXPECT_FALSE(private_temp_folder("ferrylane-test").has_value());
}

}  // namespace
}  // namespace fl::platform
