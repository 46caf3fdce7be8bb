// The Mac's viewer actions against the recording stand-ins of testkit/fakebin: the exact
// AppleScript and open arguments, and how failures and a still-open sharing sheet answer.
#include "app/viewer_desktop_macos.hpp"
#include "app_fixture.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fl::app {
namespace {

using testing::fakebin_calls;

// Every test gets its own folder, call log and desktop. The members are initialised in the order
// they are declared, so folder must stay above log, whose path is built from it.
struct MacViewerDesktopTest : ::testing::Test {
    fl::testing::TempFolder folder;
    std::filesystem::path log = folder / "fakebin.log";
    // Read while the fixture is constructed, before SetUp changes PATH. A missing PATH becomes an
    // empty string, since a std::string must not be built from a null pointer.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::unique_ptr<files::ViewerDesktop> desktop =
        make_macos_viewer_desktop(files::system_photo_programs(), std::chrono::milliseconds{300});

    void SetUp() override {
        ::setenv("PATH", (std::string{FL_FAKEBIN} + ":" + old_path).c_str(), 1);
        ::setenv("FL_FAKEBIN_LOG", log.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        // The environment belongs to the whole process: a status or sleep left behind would change
        // the next test run in it. Unsetting a name that was not set does no harm.
        for (const char* name : {"FL_FAKEBIN_LOG", "FL_FAKEBIN_STATUS", "FL_FAKEBIN_STDERR", "FL_FAKEBIN_SLEEP"}) ::unsetenv(name);
    }
};

TEST_F(MacViewerDesktopTest, TrashScriptEscapesEveryName) {
    // One name for each character that could break an AppleScript string: a double quote, a
    // backslash and a line break.
    const std::vector<std::string> paths{"/p/a \"quoted\".jpg", "/p/back\\slash.jpg", "/p/two\nlines.jpg"};
    ASSERT_EQ(desktop->trash(paths), files::Answer<void>{});
    // Read past the C++ escapes, the script has a backslash before each inner quote and a doubled
    // backslash, while the line break stands in the string as it is.
    const std::string script =
        "tell application \"Finder\" to delete {POSIX file \"/p/a \\\"quoted\\\".jpg\", POSIX file \"/p/back\\\\slash.jpg\", "
        "POSIX file \"/p/two\nlines.jpg\"}";
    // Three photos make one osascript call with a single list, not one call for each photo.
    EXPECT_EQ(fakebin_calls(log), (std::vector<std::vector<std::string>>{{"osascript", "-e", script}}));
}

TEST_F(MacViewerDesktopTest, FailuresCarryTheToolsMessage) {
    ::setenv("FL_FAKEBIN_STATUS", "1", 1);
    // With a failing status and no error output the answer is the plain sentence alone.
    EXPECT_EQ(desktop->trash({"/p/a.jpg"}), std::unexpected(std::string{"Could not move those photos to the Trash."}));
    ::setenv("FL_FAKEBIN_STDERR", "  Finder got an error  ", 1);
    // The tool's output loses its outer spaces and follows a colon. The sentence keeps its full
    // stop, hence the ".:" in the text.
    EXPECT_EQ(desktop->trash({"/p/a.jpg"}),
              std::unexpected(std::string{"Could not move those photos to the Trash.: Finder got an error"}));
    EXPECT_EQ(desktop->open_in_editor("/Applications/Editor.app", {"/p/a.jpg"}),
              std::unexpected(std::string{"Could not open those photos in the editor.: Finder got an error"}));
    ::setenv("PATH", folder.path().c_str(), 1);
    // PATH now holds only the temporary folder, which has no osascript, so the program never
    // starts. The system's own error text follows, this time without the full stop, and
    // FL_FAKEBIN_STDERR plays no part.
    EXPECT_EQ(desktop->trash({"/p/a.jpg"}),
              std::unexpected(std::string{"Could not move those photos to the Trash: No such file or directory"}));
}

TEST_F(MacViewerDesktopTest, EditorOpensWithTheApplicationAndEveryPhoto) {
    ASSERT_EQ(desktop->open_in_editor("/Applications/Adobe Photoshop 2025.app", {"/p/a.jpg", "/p/b c.jpg"}),
              files::Answer<void>{});
    // The name with a space stays one argument, unquoted, because the arguments are recorded as a
    // list and not as a shell line.
    EXPECT_EQ(fakebin_calls(log), (std::vector<std::vector<std::string>>{
                                      {"open", "-a", "/Applications/Adobe Photoshop 2025.app", "/p/a.jpg", "/p/b c.jpg"}}));
    // A directory counts as an editor, as an application bundle is one on the Mac. The log is a
    // plain file, which the call above has already created, so it is refused for its kind and not
    // for being absent.
    EXPECT_TRUE(desktop->is_editor(folder.path()));
    EXPECT_FALSE(desktop->is_editor(log));
}

TEST_F(MacViewerDesktopTest, AirDropLooksOnceAfterAMoment) {
    // The quote in the second name is escaped as in the Trash script. The closing delay keeps a
    // script that got this far running well past the look, which is how an open sheet is told from
    // a failure.
    const std::string script =
        "use framework \"AppKit\"\n"
        "set theItems to {POSIX file \"/s/preview-1-2.jpg\", POSIX file \"/s/q\\\"uote.jpg\"}\n"
        "set theService to current application's NSSharingService's sharingServiceNamed:\"com.apple.share.AirDrop.send\"\n"
        "if theService is missing value then error \"AirDrop is not available on this Mac\"\n"
        "theService's performWithItems:theItems\n"
        "delay 180\n";
    const std::vector<std::filesystem::path> staged{"/s/preview-1-2.jpg", "/s/q\"uote.jpg"};
    EXPECT_EQ(desktop->share_by_airdrop(staged), files::Answer<void>{});
    // The look after half a second answers while the script may still be starting on a busy
    // machine, so the recorded call is awaited rather than read at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    // The deadline keeps a call that is never recorded from hanging the test; the comparison below
    // then fails instead.
    while (fakebin_calls(log).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    EXPECT_EQ(fakebin_calls(log), (std::vector<std::vector<std::string>>{{"osascript", "-e", script}}));

    // A script that fails must have ended by the look, one still running must not: each case
    // gets a look far from its script's end, since a stand-in can take a while to start on a
    // busy machine.
    using std::chrono::milliseconds;
    // The three strings go into the environment as they are; look is how long the desktop waits
    // before its one check on the script.
    struct Case {
        const char* status;
        const char* errors;
        const char* sleep;
        milliseconds look;
        files::Answer<void> answer;
    };
    // The first two scripts end in failure before a look at 3000 ms, with and without error
    // output. The third is still asleep at 300 ms, so the answer is success, and its later status
    // 1 and "too late" are not reported.
    for (const auto& c : {Case{"1", "execution error: AirDrop is not available on this Mac (-2700)", "", milliseconds{3000},
                               std::unexpected(std::string{
                                   "Could not open AirDrop: execution error: AirDrop is not available on this Mac (-2700)"})},
                          Case{"1", "", "", milliseconds{3000}, std::unexpected(std::string{"Could not open AirDrop."})},
                          Case{"1", "too late", "2", milliseconds{300}, files::Answer<void>{}}}) {
        ::setenv("FL_FAKEBIN_STATUS", c.status, 1);
        ::setenv("FL_FAKEBIN_STDERR", c.errors, 1);
        ::setenv("FL_FAKEBIN_SLEEP", c.sleep, 1);
        // The look is fixed when the desktop is made, so each case needs a desktop of its own.
        const auto looking = make_macos_viewer_desktop(files::system_photo_programs(), c.look);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(looking->share_by_airdrop(staged), c.answer) << c.errors;
        // In the last case the answer must come within 1.3 s, which leaves no room for a long wait
        // on the script.
        EXPECT_LT(std::chrono::steady_clock::now() - started, c.look + std::chrono::seconds{1}) << "it looks once";
    }
}

}  // namespace
}  // namespace fl::app
