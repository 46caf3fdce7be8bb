/*
 * Checks the command table and the dispatch of calls through it. The table tests need no app: they
 * compare names, the place each command runs and the lookup. The others call start_app first and
 * then send commands as a window would, mostly with the fixture's call, which gives back the
 * answer or the error text. Where an answer alone would not prove the effect, they also look
 * behind it, at the tray menu, the transfer board or the count of heartbeat holders.
 */
#include "app_fixture.hpp"

#include "config/commands.hpp"
#include "storage/heartbeat.hpp"

#include <algorithm>
#include <set>

namespace fl::app::testing {
namespace {

TEST(CommandTable, HoldsTheSixtyOneNamesOfTheGrantTable) {
    std::set<std::string_view> ours;
    for (const auto& entry : command_table()) ours.insert(entry.name);
    const std::set<std::string_view> granted(config::command_names.begin(), config::command_names.end());
    EXPECT_EQ(ours, granted);
    // The comparison above would still hold if both lists gained or lost the same name, so the
    // number is fixed too: adding a command means changing it here.
    EXPECT_EQ(ours.size(), 61U);
}

TEST(CommandTable, RoutesEachCommandWhereItRuns) {
    const std::set<std::string_view> async = {
        "download_remote_file", "sftpgo_user_request", "upload_local_file", "open_oauth_popup", "http_send",
        "list_finder_watches", "start_tether_ftp", "stop_tether_ftp", "start_file_provider", "stop_file_provider",
        "file_provider_status", "stop_finder_watch", "open_finder_watch_settings", "set_finder_watch_duration",
        "sftpgo_json_request", "transfer_board_snapshot"};
    // Commands that wait on ExifTool, converters, the network tools or the desktop, or move whole
    // files, answer from the blocking pool.
    const std::set<std::string_view> blocking = {
        "write_downloaded_file", "read_local_file_base64", "copy_local_file", "move_local_file",
        "apply_local_image_metadata", "write_xmp_file", "read_local_rename_metadata", "read_local_photo_info",
        "tether_image_preview", "tether_viewer_action", "render_heif_jpeg", "embed_heif_xmp",
        "tether_ftp_status", "list_tether_interfaces"};
    // A name in neither set is expected to be Sync, so a new command that runs elsewhere fails
    // here until it is listed. EXPECT lets one run report each misplaced entry.
    for (const auto& entry : command_table()) {
        const auto expected = async.contains(entry.name) ? Runs::Async : blocking.contains(entry.name) ? Runs::Blocking : Runs::Sync;
        EXPECT_EQ(entry.runs, expected) << entry.name;
    }
}

TEST(CommandTable, MatchesWholeNamesExactly) {
    EXPECT_TRUE(find_command("http_send"));
    // Wrong case, a space at either end, one letter short, a longer name and the empty name: the
    // lookup may not fold case, trim or match by prefix.
    for (const char* name : {"HTTP_SEND", "http_send ", " http_send", "http_sen", "http_send_x", ""})
        EXPECT_FALSE(find_command(name)) << '"' << name << '"';
}

using DispatchTest = AppFixture;

TEST_F(DispatchTest, BlockingCommandsAnswerFromAnotherThread) {
    start_app();
    const auto caller = std::this_thread::get_id();
    // Carries the answering thread's id out of the responder and lets the test wait for it.
    std::promise<std::thread::id> answered_on;
    shell::Invocation invocation;
    invocation.command = "read_local_file_base64";
    // A relative path is refused with a known text, so the test needs no file on disk.
    invocation.args = {{"path", "relative"}};
    invocation.caller = {"main", "main", config::Origin::Local, "ferrylane://localhost/index.html"};
    invocation.responder = shell::Responder([&](std::expected<nlohmann::json, std::string> answer) {
        EXPECT_EQ(answer, std::unexpected(std::string{"Download path must be absolute"}));
        answered_on.set_value(std::this_thread::get_id());
    });
    shell->handle_invocation(std::move(invocation));
    auto thread = answered_on.get_future();
    // Bounds the wait: get() on its own would block without end if no answer came.
    ASSERT_EQ(thread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(thread.get(), caller);
}

TEST_F(DispatchTest, UnknownCommandsAreNotFound) {
    start_app();
    // Near misses of real names: caption_cache_roots has one letter too many, and app_storage is
    // only the start of app_storage_usage.
    for (const char* name : {"HTTP_SEND", "http_send ", "caption_cache_roots", "app_storage"})
        EXPECT_EQ(call("main", name), std::unexpected(fmt::format("Command {} not found", name)));
}

TEST_F(DispatchTest, ArgumentDecodingTexts) {
    start_app();
    struct Case {
        nlohmann::json args;
        std::string error;
    };
    // Each case spoils one field and keeps the others valid, so the error has to name that field.
    // Both -1 and 1.5 are refused for sessionCount, which must be a whole number of zero or more.
    const Case cases[] = {
        {{{"watching", true}, {"sessionCount", -1}, {"signedIn", true}},
         "invalid args `sessionCount` for command `update_tray_menu`: "},
        {{{"watching", true}, {"signedIn", true}}, "command update_tray_menu missing required key sessionCount"},
        {{{"watching", "yes"}, {"sessionCount", 1}, {"signedIn", true}},
         "invalid args `watching` for command `update_tray_menu`: "},
        {{{"watching", true}, {"sessionCount", 1.5}, {"signedIn", true}},
         "invalid args `sessionCount` for command `update_tray_menu`: "},
    };
    for (const auto& c : cases) {
        auto answer = call("main", "update_tray_menu", c.args);
        ASSERT_FALSE(answer) << c.args;
        EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    }
    // A refused call changes nothing.
    EXPECT_EQ(shell->fake_tray("main-tray")->options().menu.size(), 5U);
}

TEST_F(DispatchTest, AsynchronousCommandsAnswerFromTheRuntime) {
    start_app();
    // Asked from the status-bar window here and from the main window in the next test; both get an
    // answer.
    auto snapshot = call("status-bar", "transfer_board_snapshot");
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_TRUE(snapshot->contains("active"));
}

TEST_F(DispatchTest, TransferSyncDecodesItsTopLevelFields) {
    start_app();
    const nlohmann::json row = {{"id", "download:/Storage/a.jpg"}, {"direction", "download"}, {"name", "a.jpg"},
                                {"source", "Storage"},            {"bytesTotal", 10}};
    auto synced = call("main", "transfer_sync",
                       {{"queued", 1}, {"queuedBytes", 10}, {"queuedUnknown", 0}, {"active", {row}}});
    EXPECT_TRUE(synced) << synced.error();
    // Reads the row back through a second command, which shows that the sync stored it and did not
    // merely accept it.
    auto board = call("main", "transfer_board_snapshot");
    ASSERT_TRUE(board);
    ASSERT_EQ((*board)["active"].size(), 1U);
    EXPECT_EQ((*board)["active"][0]["id"], "download:/Storage/a.jpg");

    // A missing `active` and a malformed one get different texts. The bad row below, with a number
    // as its id, is reported under the top-level field `active`.
    auto missing = call("main", "transfer_sync", {{"queued", 1}, {"queuedBytes", 10}, {"queuedUnknown", 0}});
    EXPECT_EQ(missing, std::unexpected(std::string{"command transfer_sync missing required key active"}));
    auto bad_row = call("main", "transfer_sync",
                        {{"queued", 1}, {"queuedBytes", 10}, {"queuedUnknown", 0}, {"active", {{{"id", 1}}}}});
    ASSERT_FALSE(bad_row);
    EXPECT_TRUE(bad_row.error().starts_with("invalid args `active` for command `transfer_sync`: ")) << bad_row.error();
}

TEST_F(DispatchTest, HeartbeatStartsAndStopsAreCounted) {
    start_app();
    listen("main", "watch-heartbeat");
    // The interval may be null or a number, and each start adds a holder whatever its interval, so
    // these two calls make 2.
    EXPECT_TRUE(call("main", "start_watch_heartbeat", {{"intervalMs", nullptr}}));
    EXPECT_TRUE(call("main", "start_watch_heartbeat", {{"intervalMs", 500}}));
    auto heartbeat = shell->state().get<storage::WatchHeartbeatState>();
    EXPECT_EQ(heartbeat->clock.holders(), 2U);
    EXPECT_TRUE(call("main", "stop_watch_heartbeat"));
    EXPECT_TRUE(call("main", "stop_watch_heartbeat"));
    // One stop more than there were starts: the count goes 2, 1, 0 and must then stay at 0, and
    // the extra call still succeeds.
    EXPECT_TRUE(call("main", "stop_watch_heartbeat"));
    EXPECT_EQ(heartbeat->clock.holders(), 0U);
    // With no holder left, the activity that keeps the machine awake must have ended as well.
    EXPECT_FALSE(shell->state().get<storage::StayAwake>()->holds_activity());
    EXPECT_TRUE(call("main", "start_upload_pulse"));
    EXPECT_TRUE(call("main", "stop_upload_pulse"));
}

}  // namespace
}  // namespace fl::app::testing
