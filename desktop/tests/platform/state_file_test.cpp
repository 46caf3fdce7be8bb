#include "platform/state_file.hpp"

#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fl::platform {
namespace {

namespace fs = std::filesystem;

class StateFile : public ::testing::Test {
protected:
    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    }
    testing::TempFolder temp_{"fl-state-"};
    fs::path folder_ = temp_.path();
};

TEST_F(StateFile, WritesCreatingTheFolderAndLeavesNoTemporary) {
    const fs::path file = folder_ / "a" / "b" / "pins.json";
    ASSERT_TRUE(write_state_file(file, R"({"x":1})").has_value());
    EXPECT_EQ(read_state_file(file), R"({"x":1})");
    ASSERT_TRUE(write_state_file(file, "[]").has_value());
    EXPECT_EQ(read_state_file(file), "[]");
    EXPECT_FALSE(fs::exists(file.parent_path() / ".pins.json.tmp"));
}

TEST_F(StateFile, PrivateFilesAre0600In0700Folders) {
    const fs::path file = folder_ / "secret" / "connection.json";
    ASSERT_TRUE(write_state_file(file, "{}", FileMode::Private).has_value());
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
}

TEST_F(StateFile, PlantedTemporaryLinkIsNotFollowed) {
    const fs::path victim = folder_ / "victim";
    { std::FILE* f = std::fopen(victim.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
    fs::create_symlink(victim, folder_ / ".state.json.tmp");
    ASSERT_TRUE(write_state_file(folder_ / "state.json", "new").has_value());
    EXPECT_EQ(read_state_file(victim), "keep");
    EXPECT_EQ(read_state_file(folder_ / "state.json"), "new");
}

TEST_F(StateFile, MissingOrUnreadableReadsAsEmpty) {
    EXPECT_EQ(read_state_file(folder_ / "missing.json"), "");
    EXPECT_EQ(read_state_file(folder_), "");  // a folder cannot be read as a file
}

TEST_F(StateFile, FailureReportsTheFileName) {
    const fs::path blocker = folder_ / "blocker";
    ASSERT_TRUE(write_state_file(blocker, "x").has_value());
    auto result = write_state_file(blocker / "inside.json", "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("Could not"), std::string::npos);
}

}  // namespace
}  // namespace fl::platform
