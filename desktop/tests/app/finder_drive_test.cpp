// The Finder drive's commands through the dispatcher: start and stop over the real domain
// library (placed beside this program, as the build places it beside the desktop program) and
// its local registry, a real bridge answering curl with the token of connection.json, and the
// watch commands over the running drive.
#include "app/finder_commands.hpp"
#include "app/finder_drive.hpp"
#include "app/finder_windows.hpp"
#include "app_fixture.hpp"
#include "bridge/test_bridge.hpp"
#include "finder/change_log.hpp"
#include "support/finder_registry.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "support/test_service.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace fl::app::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Set once by main before any test runs. The registry under it outlives each test, so whatever one
// test leaves registered would be seen by the next, which is why TearDown stops the drive every
// time.
fs::path run_home;  // where the library keeps its registry for the whole run

// Builds the error side of a command result, so one EXPECT_EQ checks both that the command failed
// and its exact text.
std::expected<json, std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// Every test gets a started app with its own home and a seeded account. The commands go through
// call, the bridge is reached over its real port with curl, and with_state looks inside the
// running drive where neither of them reports enough.
class FinderDriveTest : public AppFixture {
protected:
    const fl::testing::TestService& service = fl::testing::TestService::get();
    // A fresh name for each test keeps its seeded files and rules in the test service apart from
    // those of the other tests.
    const std::string credential = fl::testing::unique_name("cred");

    void SetUp() override {
        AppFixture::SetUp();
        start_app();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against an app
        // that did not start.
        ASSERT_TRUE(started);
        service.seed_folder(credential, "/Storage");
        service.seed_file(credential, "/Storage/hello.txt", "hello");
    }
    // The stop has to come before the base teardown, while the app can still take commands. Its
    // result is dropped because many tests end with the drive already stopped or never started.
    void TearDown() override {
        (void)call("main", "stop_file_provider");
        AppFixture::TearDown();
    }

    // A complete set of arguments that starts the drive. Tests copy it and change or erase one
    // key, so a refusal can only come from that key. The API key and the app token are the same
    // credential, so all requests belong to one seeded account.
    json start_args() const {
        return {{"serverUrl", service.url(fl::testing::kStorageHost)},
                {"apiKey", credential},
                {"accessToken", nullptr},
                {"appToken", credential},
                {"username", "demo"},
                {"appApiBase", service.url(fl::testing::kApiHost)},
                {"planKey", "basic"}};
    }
    // This lies under the test's own home, not under run_home, so each test begins without a
    // connection file.
    fs::path connection_file() const {
        return home.path() / "Library/Application Support/com.ferrylane.desktop/file-provider/connection.json";
    }
    // Parsing runs with exceptions off: a missing or malformed file gives a discarded value here,
    // and the test fails only when it reads a key from it.
    json connection() const {
        std::ifstream in(connection_file());
        return json::parse(in, nullptr, false);
    }
    // The recorded calls add up over the whole run. A test must take the count first and compare
    // the difference, never an absolute number.
    long registry_count(std::string_view call_name) const {
        return std::ranges::count(fl::testing::registry_calls(run_home), std::string{call_name});
    }
    // Exactly one entry is required, so a domain registered twice fails as well as one that is
    // absent.
    bool domain_registered() const {
        return std::ranges::count(fl::testing::registered_domains(run_home), "com.ferrylane.desktop.storage") == 1;
    }
    // Runs fn on the running drive's state with the slot held, as a command would.
    void with_state(const std::function<void(finder::FinderBridgeState&)>& fn) {
        // The slot may hand over its hold later than the call to lock. The promise keeps this
        // function, and so the caller's captured locals, alive until the callback has finished.
        std::promise<void> done;
        app->finder_drive->bridge_slot.lock([&](BridgeSlot::Hold hold) {
            // With no drive in the slot, fn is skipped without an error, and expectations inside
            // it are not checked. Use this only after a start that is known to have succeeded.
            if (*hold) fn(*(*hold)->state);
            done.set_value();
        });
        // Waiting here while already holding the slot would block for good, so fn must not call
        // with_state or a command that needs the slot.
        done.get_future().wait();
    }
};

TEST_F(FinderDriveTest, StartAnnouncesTheBridgeAddsTheDomainAndStopTakesBothAway) {
    // The answer is an expected value: the drive's status object, or the error text that the next
    // line prints.
    const auto drive = call("main", "start_file_provider", start_args());
    ASSERT_TRUE(drive) << drive.error();
    const auto port = drive->at("port").get<std::uint16_t>();
    // The port is chosen at run time, so it is taken from the answer and the other fields are
    // fixed. The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*drive, (json{{"running", true}, {"port", port}, {"message", "Ferry Lane is in the Finder sidebar."}}));
    // Kept as a whole, because the second start below must leave every field of the file as it is.
    const auto announced = connection();
    EXPECT_EQ(announced.at("port"), port);
    struct stat info{};
    ASSERT_EQ(::stat(connection_file().c_str(), &info), 0);
    // The file holds the bridge's token, so only its owner may read or write it. The mask removes
    // the file type bits that stat returns along with the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(domain_registered());

    // The extension's first request, with the announced token, lists the account's Storage.
    const auto token = announced.at("token").get<std::string>();
    const auto listed = bridge::testing::curl(port, "/v1/list?path=/Storage", {"-H", "Authorization: Bearer " + token});
    EXPECT_EQ(listed.status, 200) << listed.body;
    EXPECT_NE(listed.body.find("/Storage/hello.txt"), std::string::npos) << listed.body;
    // The same route with another token is refused, which shows that the 200 above depended on the
    // announced one.
    EXPECT_EQ(bridge::testing::curl(port, "/v1/list", {"-H", "Authorization: Bearer wrong"}).status, 401);

    // A second start only takes the new session: same port, same token, nothing rewritten.
    auto renewed = start_args();
    renewed["username"] = "demo-renewed";
    EXPECT_EQ(call("main", "start_file_provider", renewed), drive);
    EXPECT_EQ(connection(), announced);
    // The unchanged answer and file alone would also fit a second start that did nothing. The new
    // user name in the live state shows that the session was replaced.
    with_state([](finder::FinderBridgeState& state) { EXPECT_EQ(state.session.copy()->username, "demo-renewed"); });

    // A successful stop answers null, which is a value and not an error; that is why it is
    // compared with json(nullptr).
    ASSERT_EQ(call("main", "stop_file_provider"), json(nullptr));
    EXPECT_FALSE(fs::exists(connection_file()));
    EXPECT_FALSE(domain_registered());
    EXPECT_EQ(call("main", "file_provider_status"),
              (json{{"running", false}, {"port", 0}, {"message", "Ferry Lane is not in Finder."}}));
}

TEST_F(FinderDriveTest, AStagedFileIsEnqueuedAndLandsWholeOnTheStartedDrive) {
    // A canned reply for the upload-session request of this credential; without it the upload
    // would depend on the test service's default answer.
    service.add_rule({{"credential", credential}, {"role", "service"}, {"path", "/api/storage/upload-session"},
                      {"status", 200}, {"json", {{"mode", "sftpgo"}}}, {"times", 5}});
    const auto drive = call("main", "start_file_provider", start_args());
    ASSERT_TRUE(drive) << drive.error();
    const auto port = drive->at("port").get<std::uint16_t>();
    const std::string bearer = "Authorization: Bearer " + connection().at("token").get<std::string>();

    // The extension hard-links the dropped file into the staging folder under a fresh name.
    const fs::path staging = home.path() / "Library/Group Containers/QZ7TEAMX42.com.ferrylane.desktop/finder-uploads";
    fs::create_directories(staging);
    // 70,000 is not a multiple of three, so the Base64 comparison below also covers a padded last
    // group.
    const std::string bytes(70'000, 'q');
    std::ofstream(home.path() / "dropped.jpg", std::ios::binary) << bytes;
    // A hard link gives the same data a second name. Removing the staged name after the upload
    // therefore does not touch dropped.jpg.
    fs::create_hard_link(home.path() / "dropped.jpg", staging / "5B0E2C7A-1D3F-4E6A-9B8C-0F1E2D3C4B5A");
    const json body{{"path", "/Storage/dropped.jpg"},
                    {"localPath", (staging / "5B0E2C7A-1D3F-4E6A-9B8C-0F1E2D3C4B5A").string()},
                    {"size", bytes.size()}};
    // curl reads the body from standard input through "@-", and --data-binary sends it without
    // changing line breaks.
    const auto enqueued = bridge::testing::curl(port, "/v1/upload-enqueue",
                                                {"-H", bearer, "-H", "Content-Type: application/json", "--data-binary", "@-"},
                                                body.dump());
    ASSERT_EQ(enqueued.status, 200) << enqueued.body;
    // The request answers while the file still counts as uploading, so the end of the upload has
    // to be polled for.
    EXPECT_EQ(json::parse(enqueued.body)["presence"], "uploading");

    std::string presence;
    // Up to 500 looks with 10 ms between them give the upload at least five seconds. The loop ends
    // at the first look that finds it finished.
    for (int i = 0; i < 500 && presence != "downloaded"; ++i) {
        // The slot is held only for one look at a copy of the map and is free again during the
        // sleep. A path that is not in the map reads as an empty state, and the polling goes on.
        with_state([&](finder::FinderBridgeState& state) {
            const auto entries = state.presence.copy();
            const auto found = entries.find("/Storage/dropped.jpg");
            presence = found == entries.end() ? "" : found->second.state;
        });
        if (presence != "downloaded") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(presence, "downloaded");
    const auto pending = bridge::testing::curl(port, "/v1/pending", {"-H", bearer});
    // The finished upload is also reported over the bridge, and the exact array shows that it is
    // listed once and alone.
    EXPECT_EQ(json::parse(pending.body)["uploaded"], json::array({"/Storage/dropped.jpg"}));
    // 70,000 times "q" in Base64: "cXFx" for every three, "cQ==" for the last one.
    std::string encoded;
    // 23,333 groups of three cover 69,999 bytes and leave one, so the text is 23,333 * 4 + 4 =
    // 93,336 characters long.
    for (int i = 0; i < 23'333; ++i) encoded += "cXFx";
    encoded += "cQ==";
    // The content is read back from the service rather than from the drive, so a file cut short or
    // sent twice would show up here.
    const auto stored = service.admin("GET", "/files?credential=" + fl::testing::TestService::query_value(credential) +
                                                 "&path=%2FStorage%2Fdropped.jpg");
    // The default turns a missing field into a readable mismatch instead of an exception.
    EXPECT_EQ(stored.value("base64", ""), encoded);
    // A staged file that has been uploaded is removed, otherwise the staging folder would grow
    // with every drop.
    EXPECT_FALSE(fs::exists(staging / "5B0E2C7A-1D3F-4E6A-9B8C-0F1E2D3C4B5A"));
}

TEST_F(FinderDriveTest, ChecksComeBeforeTheSlotAndLeaveARunningDriveAlone) {
    const auto drive = call("main", "start_file_provider", start_args());
    ASSERT_TRUE(drive) << drive.error();
    // A null key together with a token of blanks counts as having no credential at all, so
    // whitespace is not taken for a sign-in.
    auto blank = start_args();
    blank["apiKey"] = nullptr;
    blank["accessToken"] = " \t ";
    EXPECT_EQ(call("main", "start_file_provider", blank),
              failure("Could not connect to Storage. Sign out and sign in again."));
    auto plain = start_args();
    // Only the refusal is checked here, not its text: the address differs from a valid one by its
    // plain http scheme.
    plain["serverUrl"] = "http://storage.ferrylane.localhost";
    EXPECT_FALSE(call("main", "start_file_provider", plain));
    auto missing = start_args();
    // An erased key is a different case from a null one: it is refused by name as a missing
    // argument.
    missing.erase("appToken");
    EXPECT_EQ(call("main", "start_file_provider", missing),
              failure("command start_file_provider missing required key appToken"));
    // The status equals the first start's answer, port included, so none of the three refused
    // starts replaced the bridge.
    EXPECT_EQ(call("main", "file_provider_status"), drive);
    // The session is checked too, because a refused start that had already stored its arguments
    // would not show in the status.
    with_state([&](finder::FinderBridgeState& state) { EXPECT_EQ(state.session.copy()->api_key, credential); });
}

TEST_F(FinderDriveTest, ARefusedAddLeavesNothingBehindAndTheNextStartIsFresh) {
    {
        // The override lasts only for this block. The starts further down must not see the old
        // version, or they would be refused as well.
        fl::testing::ScopedEnv old_system{"FL_MACOS_VERSION", "12.6"};
        EXPECT_EQ(call("main", "start_file_provider", start_args()),
                  failure("Ferry Lane in Finder needs macOS 13 or later."));
    }
    // The refused start leaves none of its three traces: no connection file, no registered domain,
    // no running status.
    EXPECT_FALSE(fs::exists(connection_file()));
    EXPECT_FALSE(domain_registered());
    EXPECT_EQ(call("main", "file_provider_status")->at("running"), false);

    const auto first = call("main", "start_file_provider", start_args());
    ASSERT_TRUE(first) << first.error();
    // Must be read before the stop, which deletes the file.
    const auto first_connection = connection();
    ASSERT_EQ(call("main", "stop_file_provider"), json(nullptr));
    const auto second = call("main", "start_file_provider", start_args());
    ASSERT_TRUE(second) << second.error();
    // A token from before the stop must not open the next bridge. Only the tokens are compared,
    // since the two starts may be given the same port.
    EXPECT_NE(connection().at("token"), first_connection.at("token"));
    EXPECT_EQ(connection().at("port"), second->at("port"));
}

TEST_F(FinderDriveTest, StopAlwaysAsksTheLibraryToRemoveTheDomainWhenThereIsOne) {
    // The registry already holds calls of earlier tests, so the expectations are relative to this
    // count.
    const auto removals = registry_count("removeDomain");
    // No drive was started in this test, yet the library is still asked once. That also clears a
    // domain left registered by an earlier run of the app.
    EXPECT_EQ(call("main", "stop_file_provider"), json(nullptr));
    EXPECT_EQ(registry_count("removeDomain"), removals + 1);

    // Without the library: stop succeeds with nothing to do, start names what is missing.
    fl::testing::TempFolder nowhere;
    // Both places point at an empty folder, so the lookup finds no library in either.
    app->finder_drive->helper_places = {nowhere.path(), nowhere.path()};
    EXPECT_EQ(call("main", "stop_file_provider"), json(nullptr));
    // An unchanged count shows that the successful stop above made no library call.
    EXPECT_EQ(registry_count("removeDomain"), removals + 1);
    EXPECT_EQ(call("main", "start_file_provider", start_args()),
              failure("This copy of Ferry Lane Desktop does not include the Finder drive. Install the built Mac app "
                      "and turn it on in Settings."));
    // The missing library is reported without leaving a connection file that announces a bridge
    // nobody can use.
    EXPECT_FALSE(fs::exists(connection_file()));
}

TEST_F(FinderDriveTest, AConnectionFileThatCannotBeWrittenStopsTheStart) {
    // A plain file where the support folder belongs: nothing can be written under it.
    const fs::path support = connection_file().parent_path();
    // Only the parent is created, because the last folder's own name must stay free for the plain
    // file.
    fs::create_directories(support.parent_path());
    std::ofstream(support) << "in the way";
    const auto refused = call("main", "start_file_provider", start_args());
    ASSERT_FALSE(refused);
    // Only the start of the message is fixed; the detail after it is printed when the check fails.
    EXPECT_TRUE(refused.error().starts_with("Could not save the Finder connection: ")) << refused.error();
    // A domain without a connection file could not reach its bridge, so the failed start must not
    // leave one registered.
    EXPECT_FALSE(domain_registered());
    EXPECT_EQ(call("main", "file_provider_status")->at("running"), false);
}

TEST_F(FinderDriveTest, WatchCommandsRefuseInTheirOrder) {
    fl::testing::TempFolder local;
    // This path exists but is not a folder, so a check for mere existence would wrongly accept it.
    std::ofstream(local / "a-file") << "x";
    struct Case {
        json args;
        std::string error;
    };
    // Each row passes the checks of the rows before it and fails at the next one. The first has
    // both a bad length and a bad relay, and the length is reported. " Copy " fails although "
    // copy " is accepted: blanks are trimmed but case counts. The last two have valid arguments
    // and get as far as the missing drive; with relay "off" the folder is not checked at all.
    const Case cases[] = {
        {{{"path", "/Storage/A"}, {"seconds", 900}, {"nested", true}, {"relay", "bogus"}},
         "Choose one of the watch lengths."},
        {{{"path", "/Storage/A"}, {"seconds", 3600}, {"nested", true}, {"relay", " Copy "}},
         "Choose whether to copy or move new files."},
        {{{"path", "/Storage/A"}, {"seconds", 3600}, {"nested", true}, {"relay", "move"}, {"relayFolder", (local / "a-file").string()}},
         "Choose a folder on this Mac."},
        {{{"path", "/Storage/A"}, {"seconds", 3600}, {"nested", true}, {"relay", " copy "}, {"relayFolder", "relative/folder"}},
         "Choose a folder on this Mac."},
        {{{"path", "/Storage/A"}, {"seconds", 3600}, {"nested", true}, {"relay", "copy"}}, "Choose a folder on this Mac."},
        {{{"path", "/Storage/A"}, {"seconds", 3600}, {"nested", true}, {"relay", " copy "}, {"relayFolder", local.path().string()}},
         "Ferry Lane is not in the Finder sidebar."},
        {{{"path", "/Storage/A"}, {"seconds", 0}, {"nested", false}, {"relay", "off"}, {"relayFolder", "ignored"}},
         "Ferry Lane is not in the Finder sidebar."},
    };
    for (const auto& c : cases) EXPECT_EQ(call("main", "set_finder_watch_duration", c.args), failure(c.error)) << c.args;
    // These two commands have no other argument to refuse, so they report the missing drive
    // directly.
    for (const char* command : {"stop_finder_watch", "open_finder_watch_settings"})
        EXPECT_EQ(call("main", command, {{"path", "/Storage/A"}}), failure("Ferry Lane is not in the Finder sidebar."));
    // Listing is the exception: without a drive it answers an empty list and not an error.
    EXPECT_EQ(call("main", "list_finder_watches"),
              (json{{"watches", json::array()}, {"downloads", json::array()}, {"downloadCount", 0}}));
}

TEST_F(FinderDriveTest, WatchesOfARunningDriveAreListedWithTheirPendingDownloads) {
    ASSERT_TRUE(call("main", "start_file_provider", start_args()));
    fl::testing::TempFolder local;
    // The blanks around the relay and the folder are deliberate; the listing below must show both
    // values trimmed.
    ASSERT_EQ(call("main", "set_finder_watch_duration",
                   {{"path", "/Storage/Shoot"}, {"seconds", 3600}, {"nested", false}, {"relay", " copy "},
                    {"relayFolder", " " + local.path().string() + " "}}),
              json(nullptr));
    // The pins and the pending list are filled by hand, so the counts do not depend on what the
    // background loop has fetched. "/Storage/Kept" gets a pin but no watch entry, which makes it a
    // folder kept without a time limit.
    with_state([](finder::FinderBridgeState& state) {
        state.pins.with([](finder::Pins& pins) { pins["/Storage/Kept"] = "keep"; });
        state.pending.with([](finder::PendingList& pending) {
            for (const char* path : {"/Storage/Shoot", "/Storage/Shoot/1.jpg", "/Storage/Shoot/2.jpg",
                                     "/Storage/Shoot/deep/3.jpg", "/Storage/Kept/4.jpg", "/Storage/Kept/deep/5.jpg",
                                     "/Storage/Other/6.jpg", "/Storage/Other/7.jpg"})
                pending.push_back(path);
        });
    });
    const auto listed = call("main", "list_finder_watches");
    ASSERT_TRUE(listed) << listed.error();
    // The watches come sorted by path, so Kept is at 0 and Shoot at 1, although Shoot was set
    // first.
    const auto& shoot = listed->at("watches").at(1);
    EXPECT_EQ(shoot.at("path"), "/Storage/Shoot");
    EXPECT_EQ(shoot.at("nested"), false);
    EXPECT_EQ(shoot.at("seconds"), 3600);
    // The end time depends on the clock, so it is only checked to be set.
    EXPECT_GT(shoot.at("until").get<std::uint64_t>(), 0u);
    EXPECT_EQ(shoot.at("pending"), 2);  // not the folder itself, not the deeper file
    EXPECT_EQ(shoot.at("relay"), "copy");
    EXPECT_EQ(shoot.at("relayFolder"), local.path().string());
    // A keep pin without a watch is listed as nested with no length, end or relay. Its two pending
    // files are 4.jpg and deep/5.jpg: nested counts the deeper one, which Shoot does not.
    EXPECT_EQ(listed->at("watches").at(0),
              (json{{"path", "/Storage/Kept"}, {"nested", true}, {"seconds", 0}, {"until", 0}, {"pending", 2},
                    {"relay", ""}, {"relayFolder", ""}}));
    // The names are the last parts of the first six pending paths in queue order, whether or not a
    // watch covers them. 6.jpg and 7.jpg fall past the limit, and the count below still gives all
    // eight.
    EXPECT_EQ(listed->at("downloads"), (json{"Shoot", "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}));
    EXPECT_EQ(listed->at("downloadCount"), 8);

    // The trailing slash must be dropped before the lookup, since the watch is stored without it.
    ASSERT_EQ(call("main", "stop_finder_watch", {{"path", "/Storage/Shoot/"}}), json(nullptr));
    with_state([](finder::FinderBridgeState& state) {
        // Stopping removes the watch but keeps the pin entry, changed to "lazy".
        EXPECT_EQ(state.pins.copy().at("/Storage/Shoot"), "lazy");
        EXPECT_FALSE(state.watches.copy().contains("/Storage/Shoot"));
    });
    EXPECT_EQ(call("main", "list_finder_watches")->at("watches").size(), 1u);
}

TEST_F(FinderDriveTest, TheWatchWindowIsBuiltOnceAndGetsEachFolder) {
    ASSERT_TRUE(call("main", "start_file_provider", start_args()));
    fl::testing::TempFolder local;
    // Only B gets a watch, so the two folders opened below show both the default settings and
    // stored ones.
    ASSERT_TRUE(call("main", "set_finder_watch_duration",
                     {{"path", "/Storage/B"}, {"seconds", 7200}, {"nested", true}, {"relay", "move"},
                      {"relayFolder", local.path().string()}}));
    ASSERT_EQ(call("main", "open_finder_watch_settings", {{"path", "/Storage/A"}}), json(nullptr));
    // The second request comes before any shell work has run, so it must find the window of the
    // first and not queue another.
    ASSERT_EQ(call("main", "open_finder_watch_settings", {{"path", "/Storage/B"}}), json(nullptr));
    shell->run_pending();
    const auto window = shell->fake_window("finder-watch");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->options().title, "Watch Folder Setup");
    EXPECT_EQ(window->options().inner_size, (shell::Size{440, 960}));
    EXPECT_EQ(window->options().min_size, (shell::Size{380, 760}));
    // The start script belongs to the folder that caused the window to be built. A has no watch,
    // so it carries the defaults: length 0, nested, relay off and an empty folder.
    EXPECT_EQ(window->options().start_scripts,
              std::vector<std::string>{
                  "window.__finderWatchNotifications = true; window.__finderWatchPath = \"/Storage/A\"; "
                  "window.__finderWatchFor = 0; window.__finderWatchNested = true; window.__finderWatchRelay = \"off\"; "
                  "window.__finderWatchRelayFolder = \"\"; window.dispatchEvent(new CustomEvent('finder-watch-folder'));"});
    const auto scripts = window->scripts();
    ASSERT_FALSE(scripts.empty());
    // B reaches the existing window as a script with its stored settings. The temporary folder's
    // path goes through a JSON dump, which yields the quoted and escaped literal the script must
    // contain.
    EXPECT_EQ(scripts.back(),
              "window.__finderWatchNotifications = true; window.__finderWatchPath = \"/Storage/B\"; "
              "window.__finderWatchFor = 7200; window.__finderWatchNested = true; window.__finderWatchRelay = \"move\"; "
              "window.__finderWatchRelayFolder = " + json(local.path().string()).dump() +
              "; window.dispatchEvent(new CustomEvent('finder-watch-folder'));");
    EXPECT_EQ(std::ranges::count_if(shell->windows(), [](const auto& w) { return w->label() == "finder-watch"; }), 1);
}

// A kept folder on a started drive: the background loop lists it, a file seeded in Storage
// becomes a pending download, is announced once, streams whole through /v1/download and is
// relayed into a local folder.
TEST_F(FinderDriveTest, AKeptFolderOfTheStartedDriveFetchesAnnouncesAndRelaysNewFiles) {
    // The folder has to exist before the watch is set, so that the first pass can list it.
    service.seed_folder(credential, "/Storage/Shoot");
    const auto drive = call("main", "start_file_provider", start_args());
    ASSERT_TRUE(drive) << drive.error();
    const auto port = drive->at("port").get<std::uint16_t>();
    const std::string bearer = "Authorization: Bearer " + connection().at("token").get<std::string>();
    // Both listeners are in place before the watch begins, so that no early event is missed.
    listen("main", "finder-file-arrived");
    listen("main", "watch-download-finished", 2);
    fl::testing::TempFolder local;
    ASSERT_EQ(call("main", "set_finder_watch_duration",
                   {{"path", "/Storage/Shoot"}, {"seconds", 3600}, {"nested", true}, {"relay", "copy"},
                    {"relayFolder", local.path().string()}}),
              json(nullptr));
    // Runs the shell's queued work while it polls, because events and windows only arrive through
    // that queue. The condition is asked once more after the loop, so one that turns true right at
    // the 15-second limit still counts. It must therefore stand being called repeatedly.
    const auto wait_for = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            shell->run_pending();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    };
    // The first pass caches the folder without announcing anything.
    ASSERT_TRUE(wait_for([&] {
        bool cached = false;
        with_state([&](finder::FinderBridgeState& state) { cached = state.listings.copy().contains("/Storage/Shoot"); });
        return cached;
    }));
    // Seeding has to wait for the cached listing. A file already there at the first pass would be
    // part of the starting state and would not be announced.
    service.seed_file(credential, "/Storage/Shoot/arrived.jpg", "fresh from the camera");

    const auto pending = [&] { return json::parse(bridge::testing::curl(port, "/v1/pending", {"-H", bearer}).body, nullptr, false); };
    // Looks for the name in the dumped array, so the check does not depend on the form of its
    // entries.
    ASSERT_TRUE(wait_for([&] { return pending().value("paths", json::array()).dump().find("arrived.jpg") != std::string::npos; }))
        << pending().dump();
    const auto downloaded = bridge::testing::curl(port, "/v1/download?path=%2FStorage%2FShoot%2Farrived.jpg", {"-H", bearer});
    ASSERT_EQ(downloaded.status, 200);
    EXPECT_EQ(downloaded.body, "fresh from the camera");
    // Serving the bytes is not enough to finish a download: the bridge's client reports the new
    // state itself, and the finished event is awaited only after that report.
    const json presence{{"path", "/Storage/Shoot/arrived.jpg"}, {"state", "downloaded"}};
    EXPECT_EQ(bridge::testing::curl(port, "/v1/presence",
                                    {"-H", bearer, "-H", "Content-Type: application/json", "--data-binary", "@-"},
                                    presence.dump())
                  .status,
              200);
    ASSERT_TRUE(wait_for([&] { return !events_named("main", "watch-download-finished").empty(); }));
    // The relay copy is made in the background, so it gets a wait of its own after the event.
    EXPECT_TRUE(wait_for([&] { return fs::exists(local.path() / "arrived.jpg"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a later pass announces nothing more
    shell->run_pending();
    // The whole vector is compared, so a second announcement of the same file would fail here.
    EXPECT_EQ(events_named("main", "finder-file-arrived"), (std::vector<json>{json{{"name", "arrived.jpg"}}}));
    std::ifstream relayed(local.path() / "arrived.jpg");
    std::string line;
    // The seeded text has no line break, so one getline reads the complete file.
    std::getline(relayed, line);
    EXPECT_EQ(line, "fresh from the camera");
}

TEST_F(FinderDriveTest, FinderShareRequestsOpenOneShareWindowWithTheExactPath) {
    // The quotes would end the script's string early if the path were pasted in without escaping.
    const std::string quoted = "/Storage/Say \"hi\" there";
    service.seed_folder(credential, quoted);
    service.seed_folder(credential, "/Storage/Second");
    const auto drive = call("main", "start_file_provider", start_args());
    ASSERT_TRUE(drive) << drive.error();
    listen("main", "finder-share-request");
    const auto share = [&](const std::string& path) {
        return bridge::testing::curl(drive->at("port").get<std::uint16_t>(), "/v1/share",
                                     {"-H", "Authorization: Bearer " + connection().at("token").get<std::string>(),
                                      "-H", "Content-Type: application/json", "--data-binary", "@-"},
                                     json{{"path", path}}.dump());
    };
    ASSERT_EQ(share(quoted).status, 200);
    // One deadline covers both waits of this test, so they share the ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!shell->fake_window("finder-share") && std::chrono::steady_clock::now() < deadline) shell->run_pending();
    const auto window = shell->fake_window("finder-share");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->options().title, "Share Folder");
    EXPECT_EQ(window->options().inner_size, (shell::Size{600, 780}));
    EXPECT_EQ(window->options().min_size, (shell::Size{480, 560}));
    // The first path is part of the window's start script, so it is there before the page asks for
    // it and needs no event.
    EXPECT_EQ(window->options().start_scripts,
              std::vector<std::string>{"window.__finderSharePath = \"/Storage/Say \\\"hi\\\" there\";"});

    ASSERT_EQ(share("/Storage/Second").status, 200);
    while (window->scripts().empty() && std::chrono::steady_clock::now() < deadline) shell->run_pending();
    // Only scripts run after the window was built are listed here; the first path is not among
    // them. The open page has to be told of the change, hence the dispatched event.
    EXPECT_EQ(window->scripts(), std::vector<std::string>{"window.__finderSharePath = \"/Storage/Second\"; "
                                                          "window.dispatchEvent(new CustomEvent('finder-share-path'));"});
    // The first request is missing on purpose: it built the window, and only the request that
    // found one open was announced as an event.
    const std::vector<json> requests{json{{"path", "/Storage/Second"}}};
    EXPECT_EQ(events_named("main", "finder-share-request"), requests);
    EXPECT_TRUE(window->is_visible());
    EXPECT_EQ(std::ranges::count_if(shell->windows(), [](const auto& w) { return w->label() == "finder-share"; }), 1);

    // Storage paths read a backslash as "/", but the window hand-off carries any text exactly.
    show_share_window(*shell, "/Storage/a\\b");
    // Undoing the C++ escapes leaves two backslashes in the script, which JavaScript reads as the
    // single one in the path.
    EXPECT_EQ(window->scripts().back(), "window.__finderSharePath = \"/Storage/a\\\\b\"; "
                                        "window.dispatchEvent(new CustomEvent('finder-share-path'));");
}

TEST_F(FinderDriveTest, ACaptionRequestFromFinderBringsTheMainWindowBack) {
    const auto drive = call("main", "start_file_provider", start_args());
    ASSERT_TRUE(drive) << drive.error();
    const auto main = shell->fake_window("main");
    // Hidden and without focus, so that both checks at the end can only pass through the request's
    // effect.
    main->hide();
    main->lose_focus();
    const auto sent = bridge::testing::curl(drive->at("port").get<std::uint16_t>(), "/v1/caption-send",
                                            {"-H", "Authorization: Bearer " + connection().at("token").get<std::string>(),
                                             "-H", "Content-Type: application/json", "--data-binary", "@-"},
                                            json{{"paths", {"/Storage/hello.txt"}}}.dump());
    ASSERT_EQ(sent.status, 200) << sent.body;
    // The bridge answers before the window has changed. The change is queued for the shell, so the
    // loop has to run that queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!main->is_visible() && std::chrono::steady_clock::now() < deadline) shell->run_pending();
    EXPECT_TRUE(main->is_visible());
    EXPECT_TRUE(main->is_focused());
}

TEST_F(FinderDriveTest, MacosSupportReadsTheProductVersion) {
    struct Case {
        std::optional<std::string> version;
        bool supported;
    };
    // Only the major number decides, with or without a dot: 12 is refused and 13 accepted. Text
    // that is empty, unreadable or absent counts as supported, so a failed lookup does not hide
    // the drive.
    const Case cases[] = {{"12.6", false}, {"12", false}, {"13.0", true}, {"15.1.1", true},
                          {"", true},      {"abc", true}, {std::nullopt, true}};
    for (const auto& c : cases) {
        // The version is passed on as it was read, even "abc"; an absent one becomes an empty
        // string.
        EXPECT_EQ(finder_drive_support(c.version),
                  (nlohmann::ordered_json{{"supported", c.supported}, {"version", c.version.value_or("")}}))
            << c.version.value_or("(none)");
    }
    const fs::path sw_vers = fs::path{FL_FAKEBIN} / "sw_vers";
    {
        fl::testing::ScopedEnv version{"FL_FAKEBIN_SW_VERS", " 12.7.4 "};
        EXPECT_EQ(read_product_version(platform::system_process_runner(), sw_vers), "12.7.4");
        // The output variable is still set, so the missing result comes from the exit status
        // alone.
        fl::testing::ScopedEnv failing{"FL_FAKEBIN_STATUS", "1"};
        EXPECT_EQ(read_product_version(platform::system_process_runner(), sw_vers), std::nullopt);
    }
    EXPECT_EQ(fakebin_calls(fakebin_log).back(), (std::vector<std::string>{"sw_vers", "-productVersion"}));
    EXPECT_EQ(read_product_version(platform::system_process_runner(), "/nonexistent/sw_vers"), std::nullopt);
    // Here there is no product-version program: the drive counts as supported.
    EXPECT_EQ(call("main", "macos_finder_drive_support")->at("supported"), true);
}

}  // namespace
}  // namespace fl::app::testing

// The library settles on its registry at its first call: make that call now, in this run's home,
// before the tests point HOME at homes of their own.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Lives until main returns, so the registry folder is still there for every test and is
    // removed only after the last one.
    fl::testing::TempFolder home{"fl-drive-home-"};
    ::setenv("HOME", home.path().c_str(), 1);
    // Must be the same folder as HOME at the library's first call, or the registry helpers would
    // read a different place from the one the library writes.
    fl::app::testing::run_home = home.path();
    (void)fl::finder::remove_finder_domain(fl::finder::running_program_places());
    return RUN_ALL_TESTS();
}
