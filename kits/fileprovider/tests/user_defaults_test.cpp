/*
 * Checks boolean settings kept in a JSON file: what reads as true or false, when a change reaches
 * the disk, and what happens when the file is damaged or cannot be written. Most tests build
 * handles on a path inside a scoped home, and a fresh handle on the same path stands in for
 * another process. The last two use the shared standard instance, which outlives a single test, so
 * they reset it before and after.
 */
#include "fileprovider/user_defaults.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/state_file.hpp"
#include "support/scoped_home.hpp"

namespace fl::fileprovider {
namespace {

namespace fs = std::filesystem;

TEST(UserDefaults, MissingKeysAndFilesReadFalseAndValuesPersistAcrossHandles) {
    testing::ScopedHome home;
    const fs::path file = home.path() / "Library" / "Preferences" / "app.json";
    UserDefaults first(file);
    // Neither the file nor its folders have been created by the test at this point, and reading
    // still gives false rather than an error.
    EXPECT_FALSE(first.bool_for_key("Flag"));

    first.set_bool("Flag", true);
    first.set_bool("Other", false);
    // A new handle has nothing in memory, so a true here must have come from the file.
    EXPECT_TRUE(UserDefaults(file).bool_for_key("Flag"));
    EXPECT_FALSE(UserDefaults(file).bool_for_key("Other"));

    // A second handle (or process) that changes the file is seen by the first.
    UserDefaults(file).remove("Flag");
    EXPECT_FALSE(first.bool_for_key("Flag"));
}

// Numbers count by being zero or not, while text and lists read false, even "YES" and a list
// holding true.
TEST(UserDefaults, ValuesOtherThanBooleansReadAsTheSystemReadsThem) {
    testing::ScopedHome home;
    const fs::path file = home.path() / "defaults.json";
    ASSERT_TRUE(platform::write_state_file(file, R"({"one":1,"zero":0,"text":"YES","list":[true]})").has_value());
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.bool_for_key("one"));
    EXPECT_FALSE(defaults.bool_for_key("zero"));
    EXPECT_FALSE(defaults.bool_for_key("text"));
    EXPECT_FALSE(defaults.bool_for_key("list"));
}

TEST(UserDefaults, AnUnreadableFileIsReplacedByTheNextWrite) {
    testing::ScopedHome home;
    const fs::path file = home.path() / "defaults.json";
    ASSERT_TRUE(platform::write_state_file(file, "{not json").has_value());
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.bool_for_key("Flag"));
    defaults.set_bool("Flag", true);
    // The exact text shows that nothing of the damaged content survives and that the first write
    // creates a whole new object.
    EXPECT_EQ(platform::read_state_file(file), R"({"Flag":true})");
}

TEST(UserDefaults, AFailedSaveKeepsTheValueInMemory) {
    testing::ScopedHome home;
    // A file where the folder should be: the save cannot succeed.
    std::ofstream(home.path() / "blocked") << "x";
    UserDefaults defaults(home.path() / "blocked" / "defaults.json");
    defaults.set_bool("Flag", true);
    EXPECT_TRUE(defaults.bool_for_key("Flag"));
}

TEST(UserDefaults, StandardDefaultsLiveUnderPreferencesNamedAfterTheProgram) {
    testing::ScopedHome home;
    // Drops any instance made earlier, which would still point at a file under another home.
    set_standard_user_defaults(nullptr);
    const auto defaults = standard_user_defaults();
    EXPECT_EQ(defaults->file(),
              home.path() / "Library" / "Preferences" / (std::string(program_invocation_short_name) + ".json"));
    // The second call must return the same object, not an equal one built anew.
    EXPECT_EQ(standard_user_defaults(), defaults);
    set_standard_user_defaults(nullptr);
}

TEST(UserDefaults, StandardDefaultsWithoutHomeStayInMemory) {
    testing::ScopedHome home;
    ::unsetenv("HOME");
    // Comes after HOME is unset, so that the next call builds its instance without a home.
    set_standard_user_defaults(nullptr);
    const auto defaults = standard_user_defaults();
    // An empty path marks defaults that have no file; values set on them are still readable from
    // the same instance.
    EXPECT_TRUE(defaults->file().empty());
    defaults->set_bool("Flag", true);
    EXPECT_TRUE(defaults->bool_for_key("Flag"));
    set_standard_user_defaults(nullptr);
}

}  // namespace
}  // namespace fl::fileprovider
