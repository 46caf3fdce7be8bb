// The Finder domain library binding against the built library, loaded as the application loads
// it, over the local registry in this run's home; and two stand-ins for the texts only a
// misbuilt library gives.
#include "finder/finder_helper.hpp"
#include "support/finder_registry.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace fl::finder {
namespace {

namespace fs = std::filesystem;

fs::path run_home;

std::expected<void, std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

long count_of(const std::vector<std::string>& calls, std::string_view name) {
    return std::ranges::count(calls, std::string{name});
}

// A resource folder without the library and an executable folder with a link to it: the
// places of an application whose library lies only beside its program.
struct HelperPlaces {
    testing::TempFolder root;
    FinderHelperPlaces places;
    explicit HelperPlaces(const fs::path& library) {
        fs::create_directories(root / "share" / "macos");
        fs::create_directories(root / "bin");
        fs::create_symlink(library, root / "bin" / std::string{finder_helper_file_name()});
        places = {root / "share", root / "bin"};
    }
};

TEST(FinderHelperCandidates, ResourceFolderFirstThenTheProgramsFolder) {
    const FinderHelperPlaces both{fs::path{"/r"}, fs::path{"/x"}};
    EXPECT_EQ(finder_helper_candidates(both),
              (std::vector<fs::path>{"/r/libFerryLaneFinder.so", "/r/macos/libFerryLaneFinder.so",
                                     "/r/resources/macos/libFerryLaneFinder.so", "/x/libFerryLaneFinder.so"}));
    EXPECT_EQ(finder_helper_candidates({std::nullopt, fs::path{"/x"}}),
              (std::vector<fs::path>{"/x/libFerryLaneFinder.so"}));
    EXPECT_TRUE(finder_helper_candidates({}).empty());
}

TEST(FinderHelper, FoundOnlyBesideTheProgramAddsAndRemovesTheDomain) {
    HelperPlaces helper{FL_FINDER_LIBRARY};
    EXPECT_EQ(first_finder_helper(helper.places), helper.root / "bin" / "libFerryLaneFinder.so");
    ASSERT_EQ(add_finder_domain(helper.places), (std::expected<void, std::string>{}));
    EXPECT_EQ(testing::registered_domains(run_home), std::vector<std::string>{"com.ferrylane.desktop.storage"});
    ASSERT_EQ(remove_finder_domain(helper.places), (std::expected<void, std::string>{}));
    EXPECT_TRUE(testing::registered_domains(run_home).empty());
}

TEST(FinderHelper, TextsOfEachFailure) {
    testing::TempFolder scratch;
    std::ofstream(scratch / "not-a-library.so") << "plain text";
    const std::string nul_path = std::string{"/tmp/lib"} + '\0' + "x.so";
    EXPECT_EQ(call_finder_helper(fs::path{nul_path}, "fl_finder_add_domain"), failure("Invalid Finder helper path"));
    const auto not_loaded = call_finder_helper(scratch / "not-a-library.so", "fl_finder_add_domain");
    ASSERT_FALSE(not_loaded);
    EXPECT_NE(not_loaded.error().find("not-a-library.so"), std::string::npos) << not_loaded.error();
    EXPECT_EQ(call_finder_helper(FL_VARIANT_NO_ADD, "fl_finder_add_domain"),
              failure("The Finder helper is missing a required entry."));
    EXPECT_EQ(call_finder_helper(FL_VARIANT_BARE_CODES, "fl_finder_add_domain"),
              failure("Finder could not add Ferry Lane (3)."));
    EXPECT_EQ(call_finder_helper(FL_VARIANT_BARE_CODES, "fl_finder_remove_domain"),
              failure("Finder could not remove Ferry Lane (4)."));
    // Without a library anywhere the drive cannot start, while a removal has nothing to do.
    const FinderHelperPlaces empty{scratch.path(), scratch.path()};
    EXPECT_EQ(add_finder_domain(empty),
              failure("This copy of Ferry Lane Desktop does not include the Finder drive. Install the built Mac "
                      "app and turn it on in Settings."));
    EXPECT_EQ(remove_finder_domain(empty), (std::expected<void, std::string>{}));
}

TEST(FinderHelper, TheLibrarysOwnTextOnAnOlderSystem) {
    HelperPlaces helper{FL_FINDER_LIBRARY};
    testing::ScopedEnv old_system{"FL_MACOS_VERSION", "12.6"};
    EXPECT_EQ(add_finder_domain(helper.places), failure("Ferry Lane in Finder needs macOS 13 or later."));
    EXPECT_EQ(remove_finder_domain(helper.places), (std::expected<void, std::string>{}));
}

// Runs what the library queued on the main queue.
void drain_main_queue() {
    for (int i = 0; i < 50; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
}

TEST(WorkingSetSignal, AtMostOneCallEveryTwoSecondsAndOnlyWithALibrary) {
    HelperPlaces helper{FL_FINDER_LIBRARY};
    ASSERT_TRUE(add_finder_domain(helper.places));
    platform::FakeClock clock;
    clock.set_wall(std::chrono::system_clock::time_point{std::chrono::seconds{1'000'000}});
    WorkingSetSignal signal{clock};
    const auto before = count_of(testing::registry_calls(run_home), "signalEnumerator");
    signal.signal(helper.places);
    signal.signal(helper.places);
    clock.advance(std::chrono::seconds{1});
    signal.signal(helper.places);
    drain_main_queue();
    EXPECT_EQ(count_of(testing::registry_calls(run_home), "signalEnumerator"), before + 1);
    clock.advance(std::chrono::seconds{1});
    signal.signal(helper.places);
    drain_main_queue();
    EXPECT_EQ(count_of(testing::registry_calls(run_home), "signalEnumerator"), before + 2);

    // Without a library the first attempt finds nothing and signals are dropped.
    testing::TempFolder nowhere;
    WorkingSetSignal orphan{clock};
    clock.advance(std::chrono::seconds{5});
    orphan.signal({nowhere.path(), nowhere.path()});
    drain_main_queue();
    EXPECT_EQ(count_of(testing::registry_calls(run_home), "signalEnumerator"), before + 2);
    ASSERT_TRUE(remove_finder_domain(helper.places));
}

}  // namespace
}  // namespace fl::finder

// One home for the whole run: the library settles on its registry at its first call.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    fl::testing::TempFolder home{"fl-helper-home-"};
    ::setenv("HOME", home.path().c_str(), 1);
    fl::finder::run_home = home.path();
    return RUN_ALL_TESTS();
}
