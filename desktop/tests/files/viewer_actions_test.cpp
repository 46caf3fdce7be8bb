// The viewer's actions with this platform's desktop: the freedesktop Trash, an editor that
// records what it was given, the AirDrop staging folder on an injected clock, and the checks
// every action makes first.
#include "files/viewer_actions.hpp"
#include "photo_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

namespace fl::files {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Sends actions by name through act() to tether_viewer_action and checks the answer and what
// happened on disk. The trash and the staging folder lie in temporary folders, so the user's own
// are left alone. The removal queue and the staging folder both read now through lambdas, so a
// test moves time by adding to it, and due copies go when it calls remove_due(). The last test
// instead gives a queue of its own the real clock and waits for it to act.
struct ViewerActionsTest : ::testing::Test {
    ScopedTmpdir tmp;
    fl::testing::TempFolder photos{"fl-viewer-"};
    fl::testing::TempFolder data_home{"fl-viewer-data-"};
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    RemovalQueue removals{[this] { return now; }, false};
    // Takes the queue above, so removals must be declared first; it is then also destroyed after
    // staging.
    AirDropStaging staging{tmp.folder / "staging", removals, [this] { return now; }};
    std::string old_data_home = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ViewerTools tools{{system_image_converter(), shared_exiftool()}, system_viewer_desktop(), staging, {}};
    std::filesystem::path photo;

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
        photo = make_upright(photos.path(), "harbour.jpg");
    }
    void TearDown() override {
        // An unset variable was stored as an empty string, so empty means it has to be unset
        // again.
        if (old_data_home.empty()) ::unsetenv("XDG_DATA_HOME");
        else ::setenv("XDG_DATA_HOME", old_data_home.c_str(), 1);
    }
    Answer<void> act(std::string_view action, const std::vector<std::string>& paths,
                     std::optional<std::string> editor = std::nullopt) {
        return tether_viewer_action(tools, action, paths, editor);
    }
};

TEST_F(ViewerActionsTest, ChecksComeFirstAndInOrder) {
    // Exactly 200 paths is within the limit: the print row gets the error about the action, not
    // the one about the count.
    const std::vector<std::string> two_hundred(200, photo.string());
    const auto missing = (photos / "gone.jpg").string();
    struct Case {
        std::string action;
        std::vector<std::string> paths;
        std::string error;
    };
    // The count comes before the files, as 201 missing paths give the count's error. Paths are
    // then checked one at a time in list order: a missing file ahead of a relative path is
    // reported first, while an existing one lets the relative path show. Action names are
    // case-sensitive, and a folder does not pass as a photo.
    for (const auto& c : {Case{"trash", {}, "Choose a photo first."},
                          Case{"trash", std::vector<std::string>(201, missing), "Choose 200 photos or fewer."},
                          Case{"trash", {photo.string(), "rel/a.jpg"}, "Download path must be absolute"},
                          Case{"trash", {missing, "rel/a.jpg"}, missing + " is no longer on this Mac."},
                          Case{"trash", {photos.path().string()}, photos.path().string() + " is no longer on this Mac."},
                          Case{"print", two_hundred, "That viewer action is not available."},
                          Case{"Trash", {photo.string()}, "That viewer action is not available."}})
        EXPECT_EQ(act(c.action, c.paths), std::unexpected(c.error)) << c.error;
    // One refused row had this photo ahead of a bad path, so nothing may be trashed until the
    // whole list has passed.
    EXPECT_TRUE(std::filesystem::exists(photo));
}

TEST_F(ViewerActionsTest, TrashLandsInTheFreedesktopTrash) {
    // Quotes, a backslash and a line break would be changed or cut if the path were pasted
    // unescaped into a command or script.
    const auto odd = photos / "say \"hi\" \\ back\nslash.jpg";
    std::filesystem::copy_file(photo, odd);
    ASSERT_EQ(act("trash", {photo.string(), odd.string()}), Answer<void>{});
    EXPECT_FALSE(std::filesystem::exists(photo));
    EXPECT_FALSE(std::filesystem::exists(odd));
    // SetUp pointed XDG_DATA_HOME at data_home, which is why the trash appears there.
    EXPECT_TRUE(std::filesystem::exists(data_home / "Trash/files/harbour.jpg"));
    EXPECT_TRUE(std::filesystem::exists(data_home / "Trash/files" / odd.filename()));
}

TEST_F(ViewerActionsTest, EditorGetsTheExactPaths) {
    const auto log = photos / "editor.log";
    const auto editor = photos / "editor";
    // The script ends each argument with a zero byte, as paths may hold spaces and quotes. It
    // writes to a .part file and renames it, so the log appears only once it is complete.
    write_file(editor, fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '{}.part'\nmv '{}.part' '{}'\n",
                                   log.string(), log.string(), log.string()));
    // The script needs the execute permission to be started as a program.
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    const auto odd = photos / "a \"b\" \\c.jpg";
    std::filesystem::copy_file(photo, odd);
    ASSERT_EQ(act("open", {photo.string(), odd.string()}, editor.string()), Answer<void>{});
    // The action can answer before the editor has finished, so this waits for the log, at most 200
    // × 10 ms = 2 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(log); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_file(log), photo.string() + std::string(1, '\0') + odd.string() + std::string(1, '\0'));

    EXPECT_EQ(act("open", {photo.string()}, photo.string()), std::unexpected(std::string{"Choose a photo editor in Settings."}));
    EXPECT_EQ(act("open", {photo.string()}), std::unexpected(std::string{"Invalid download path"}));
    EXPECT_EQ(act("open", {photo.string()}, "photoshop"),
              std::unexpected(std::string{"Photoshop was not found in Applications. Choose it in Settings."}));
}

TEST_F(ViewerActionsTest, PhotoshopPrefersTheLastVersionedName) {
    const auto system = photos / "Applications", home = photos / "home-Applications";
    struct Case {
        std::vector<std::filesystem::path> folders;
        std::optional<std::filesystem::path> found;
    };
    // The name without a version is found when it stands alone. Otherwise the last name wins in
    // whichever folder it lies: 2025 in system beats 2024 in home, and 2026 beta in home beats
    // 2025 in system.
    const std::vector<Case> cases{
        {{system / "Adobe Photoshop.app"}, system / "Adobe Photoshop.app"},
        {{system / "Adobe Photoshop.app", home / "Adobe Photoshop 2024.app", system / "Adobe Photoshop 2025.app"},
         system / "Adobe Photoshop 2025.app"},
        {{system / "Adobe Photoshop 2025.app", home / "Adobe Photoshop 2026 beta.app"}, home / "Adobe Photoshop 2026 beta.app"},
        {{system / "Adobe Photoshop Elements", system / "Photoshop.app"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The cases share both folders, so an application left from one row could win the next.
        std::filesystem::remove_all(system);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(system);
        for (const auto& folder : c.folders) std::filesystem::create_directories(folder);
        // This name sorts after the others, so it would win if the search accepted plain files.
        write_file(system / "Adobe Photoshop 2099.app", "a file, not an application");
        // In the first and last rows home does not exist, so the search has to cope with an absent
        // folder.
        EXPECT_EQ(find_photoshop_app({system, home}), c.found);
    }
}

TEST_F(ViewerActionsTest, AirDropStagesCopiesThenAnswersThatItIsMissing) {
    // The copy is staged before AirDrop is tried, so it is still there after this error.
    EXPECT_EQ(act("airdrop", {photo.string()}),
              std::unexpected(std::string{"Could not open AirDrop: AirDrop is not available on this Mac"}));
    std::vector<std::filesystem::path> staged;
    for (const auto& entry : std::filesystem::directory_iterator{staging.folder()}) staged.push_back(entry.path());
    ASSERT_EQ(staged.size(), 1U);
    EXPECT_TRUE(staged[0].filename().string().starts_with("preview-"));
    EXPECT_EQ(picture_size(read_file(staged[0])), (std::pair{64, 48}));
    EXPECT_EQ(tmp.leftovers({"staging"}), std::vector<std::string>{});
    write_file(photos / "broken.jpg", "not a picture");
    // The preview is made first, so a broken photo gets the preview's error and not the AirDrop
    // one.
    EXPECT_EQ(act("airdrop", {(photos / "broken.jpg").string()}), std::unexpected(std::string{"This photo cannot be previewed."}));
}

TEST_F(ViewerActionsTest, StagedCopiesGoAfter900SecondsOrAtTheNextPurge) {
    auto first = staging.stage("\xFF\xD8 one");
    auto second = staging.stage("\xFF\xD8 two");
    ASSERT_TRUE(first && second);
    // The clock stands still between the two calls, so the names cannot differ by time alone.
    EXPECT_NE(*first, *second);
    // remove_due() returns how many files are still waiting: 2 at once, 2 after 899 seconds and 0
    // at exactly 900.
    EXPECT_EQ(removals.remove_due(), 2U);
    now += 899s;
    EXPECT_EQ(removals.remove_due(), 2U);
    now += 1s;
    EXPECT_EQ(removals.remove_due(), 0U);
    EXPECT_FALSE(std::filesystem::exists(*first));

    // A copy left by an earlier run is purged once it is older than an hour (its own time, not
    // that of what a link points to).
    const auto old_copy = staging.folder() / "preview-1-1.jpg";
    const auto young_copy = staging.folder() / "preview-2-1.jpg";
    write_file(old_copy, "old");
    write_file(young_copy, "young");
    // Ages are set against the injected clock, now 900 seconds ahead of where it started. With a
    // limit of 3600 seconds, 3601 is too old and 3599 is kept.
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    struct timespec old_times[2] = {{seconds - 3601, 0}, {seconds - 3601, 0}};
    struct timespec young_times[2] = {{seconds - 3599, 0}, {seconds - 3599, 0}};
    ::utimensat(AT_FDCWD, old_copy.c_str(), old_times, 0);
    ::utimensat(AT_FDCWD, young_copy.c_str(), young_times, 0);
    // Staging a new copy is what sets off the purge of old ones.
    ASSERT_TRUE(staging.stage("\xFF\xD8 three"));
    EXPECT_FALSE(std::filesystem::exists(old_copy));
    EXPECT_TRUE(std::filesystem::exists(young_copy));
}

TEST(RemovalQueueWorker, RemovesOnItsOwnWhenTheTimeComes) {
    fl::testing::TempFolder folder;
    const auto path = folder / "copy.jpg";
    write_file(path, "x");
    RemovalQueue queue;
    queue.remove_after(path, std::chrono::seconds{0});
    // The removal happens on the queue's own time, so the test polls for up to 2 seconds and stops
    // as soon as the file is gone.
    for (int i = 0; i < 200 && std::filesystem::exists(path); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace fl::files
