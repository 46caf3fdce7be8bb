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

TEST_F(StateFile, FailuresNameTheFolderOrTheFile) {
    const fs::path blocker = folder_ / "blocker";
    ASSERT_TRUE(write_state_file(blocker, "x").has_value());
    // Where the temporary file must go, and where the file itself must go, a folder stands.
    fs::create_directory(folder_ / ".taken.json.tmp");
    fs::create_directories(folder_ / "shadowed.json" / "child");
    struct Case {
        fs::path file;
        std::string error;
    };
    const Case cases[] = {
        {blocker / "inside.json", "Could not create folder " + blocker.string() + ": Not a directory"},
        {folder_ / "taken.json", "Could not write taken.json: File exists"},
        {folder_ / "shadowed.json", "Could not write shadowed.json: Is a directory"},
    };
    for (const auto& c : cases) {
        auto result = write_state_file(c.file, "x");
        ASSERT_FALSE(result.has_value()) << c.file;
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(folder_ / ".shadowed.json.tmp"));  // a failed rename leaves no temporary file
}

}  // namespace
}  // namespace fl::platform
