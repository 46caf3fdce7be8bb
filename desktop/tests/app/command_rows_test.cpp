// Every command of the web interface, called from the main window: a built command reaches its
// own handler (arguments of the wrong type give its decoding text), and a command whose
// subsystem is not built yet answers "Command {name} not found", never a stand-in answer.
//
// One row per command. Building a command means moving its row to Built::Yes with arguments its
// decoding refuses and the start of the answer they give.
#include "app_fixture.hpp"

#include "config/commands.hpp"

#include <mutex>
#include <optional>
#include <set>

namespace fl::app::testing {
namespace {

// Picks the check a row gets: Yes compares the start of the outcome with the row's answer, No
// wants the exact not-found text and does not look at the answer.
enum class Built { Yes, No };

// The views point at string literals, which live as long as the program, so the table can be
// constexpr and googletest can copy rows freely.
struct CommandRow {
    // Also becomes the name of the row's generated test, so it has to be unique and made of
    // letters, digits and underscores.
    std::string_view name;
    Built built;
    // Parsed when the row runs, not at compile time: text that is not valid JSON throws there and
    // fails that row's test.
    std::string_view args = "{}";  // JSON
    // For a built command, how its answer starts: an error text, "ok" for a success, or
    // "exit 0" when the shell is asked to exit instead of answering.
    std::string_view answer = "";
};

// clang-format off
constexpr CommandRow kRows[] = {
    {"app_storage_usage",          Built::Yes, "{}", "ok"},
    {"apply_local_image_metadata", Built::Yes, R"({"path": 1})", "invalid args `path` for command `apply_local_image_metadata`: "},
    {"caption_cache_root",         Built::Yes, "{}", "ok"},
    {"clear_caption_cache",        Built::Yes, "{}", "ok"},
    {"copy_local_file",            Built::Yes, R"({"sourcePath": 1})", "invalid args `sourcePath` for command `copy_local_file`: "},
    {"download_remote_file",       Built::Yes, R"({"localPath": 1})", "invalid args `localPath` for command `download_remote_file`: "},
    {"embed_heif_xmp",             Built::Yes, R"({"path": 1})", "invalid args `path` for command `embed_heif_xmp`: "},
    {"ensure_directory",           Built::Yes, R"({"path": 1})", "invalid args `path` for command `ensure_directory`: "},
    {"file_provider_status",       Built::Yes, "{}", "ok"},
    {"focus_main_window",          Built::Yes, "{}", "ok"},
    {"focus_oauth_popup",          Built::Yes, "{}", "ok"},
    {"forward_oauth_message",      Built::Yes, R"({"data": {}, "origin": 1})", "invalid args `origin` for command `forward_oauth_message`: "},
    {"hide_oauth_popup",           Built::Yes, "{}", "ok"},
    {"http_send",                  Built::Yes, R"({"url": 1})", "invalid args `url` for command `http_send`: "},
    {"list_finder_watches",        Built::Yes, "{}", "ok"},
    {"list_local_child_dirs",      Built::Yes, R"({"path": 1})", "invalid args `path` for command `list_local_child_dirs`: "},
    {"list_local_files",           Built::Yes, R"({"path": 1})", "invalid args `path` for command `list_local_files`: "},
    {"list_local_places",          Built::Yes, "{}", "ok"},
    {"list_tether_interfaces",     Built::Yes, "{}", "ok"},
    {"local_file_size",            Built::Yes, R"({"path": 1})", "invalid args `path` for command `local_file_size`: "},
    {"macos_finder_drive_support", Built::Yes, "{}", "ok"},
    {"materialized_storage_files", Built::Yes, R"({"paths": "a.jpg"})", "invalid args `paths` for command `materialized_storage_files`: "},
    {"move_local_file",            Built::Yes, R"({"sourcePath": 1})", "invalid args `sourcePath` for command `move_local_file`: "},
    {"open_external_url",          Built::Yes, R"({"url": 1})", "invalid args `url` for command `open_external_url`: "},
    {"open_finder_watch_settings", Built::Yes, R"({"path": 1})", "invalid args `path` for command `open_finder_watch_settings`: "},
    {"open_oauth_popup",           Built::Yes, R"({"url": 1})", "invalid args `url` for command `open_oauth_popup`: "},
    {"play_notification_sound",    Built::Yes, "{}", "ok"},
    {"present_status_alert",       Built::Yes, R"({"title": 1})", "invalid args `title` for command `present_status_alert`: "},
    {"prune_caption_cache",        Built::Yes, R"({"maxBytes": -1})", "invalid args `maxBytes` for command `prune_caption_cache`: "},
    {"read_local_file_base64",     Built::Yes, R"({"path": 1})", "invalid args `path` for command `read_local_file_base64`: "},
    {"read_local_photo_info",      Built::Yes, R"({"paths": "a.jpg"})", "invalid args `paths` for command `read_local_photo_info`: "},
    {"read_local_rename_metadata", Built::Yes, R"({"path": 1})", "invalid args `path` for command `read_local_rename_metadata`: "},
    {"relaunch_after_update",      Built::Yes, "{}", "exit 0"},
    {"remove_local_file",          Built::Yes, R"({"path": 1})", "invalid args `path` for command `remove_local_file`: "},
    {"rename_local_file_to",       Built::Yes, R"({"sourcePath": 1})", "invalid args `sourcePath` for command `rename_local_file_to`: "},
    {"render_heif_jpeg",           Built::Yes, R"({"path": 1})", "invalid args `path` for command `render_heif_jpeg`: "},
    {"set_finder_watch_duration",  Built::Yes, R"({"path": 1})", "invalid args `path` for command `set_finder_watch_duration`: "},
    {"set_tether_preview",         Built::Yes, R"({"open": "yes"})", "invalid args `open` for command `set_tether_preview`: "},
    {"set_tether_stage",           Built::Yes, R"({"open": "yes"})", "invalid args `open` for command `set_tether_stage`: "},
    {"sftpgo_json_request",        Built::Yes, R"({"serverUrl": 1})", "invalid args `serverUrl` for command `sftpgo_json_request`: "},
    {"sftpgo_user_request",        Built::Yes, R"({"serverUrl": 1})", "invalid args `serverUrl` for command `sftpgo_user_request`: "},
    {"start_file_provider",        Built::Yes, R"({"serverUrl": 1})", "invalid args `serverUrl` for command `start_file_provider`: "},
    {"start_tether_ftp",           Built::Yes, R"({"folder": 1})", "invalid args `folder` for command `start_tether_ftp`: "},
    {"start_upload_pulse",         Built::Yes, "{}", "ok"},
    {"start_watch_heartbeat",      Built::Yes, R"({"intervalMs": "soon"})", "invalid args `intervalMs` for command `start_watch_heartbeat`: "},
    {"stop_file_provider",         Built::Yes, "{}", "ok"},
    {"stop_finder_watch",          Built::Yes, R"({"path": 1})", "invalid args `path` for command `stop_finder_watch`: "},
    {"stop_tether_ftp",            Built::Yes, "{}", "ok"},
    {"stop_upload_pulse",          Built::Yes, "{}", "ok"},
    {"stop_watch_heartbeat",       Built::Yes, "{}", "ok"},
    {"tether_ftp_status",          Built::Yes, "{}", "ok"},
    {"tether_image_preview",       Built::Yes, R"({"path": 1})", "invalid args `path` for command `tether_image_preview`: "},
    {"tether_viewer_action",       Built::Yes, R"({"action": 1})", "invalid args `action` for command `tether_viewer_action`: "},
    {"transfer_board_snapshot",    Built::Yes, "{}", "ok"},
    {"transfer_sync",              Built::Yes, R"({"queued": "one"})", "invalid args `queued` for command `transfer_sync`: "},
    {"unique_local_destination",   Built::Yes, R"({"destFolder": 1})", "invalid args `destFolder` for command `unique_local_destination`: "},
    {"update_tray_menu",           Built::Yes, R"({"watching": "yes"})", "invalid args `watching` for command `update_tray_menu`: "},
    {"upload_local_file",          Built::Yes, R"({"localPath": 1})", "invalid args `localPath` for command `upload_local_file`: "},
    {"viewer_cache_dir",           Built::Yes, "{}", "ok"},
    {"write_downloaded_file",      Built::Yes, R"({"path": 1})", "invalid args `path` for command `write_downloaded_file`: "},
    {"write_xmp_file",             Built::Yes, R"({"path": 1})", "invalid args `path` for command `write_xmp_file`: "},
};
// clang-format on

void PrintTo(const CommandRow& row, std::ostream* out) { *out << row.name; }

// Multisets keep duplicates, so a single comparison catches a command without a row, a row without
// a command and a command that has two rows. With plain sets the last of these would go unnoticed.
TEST(CommandRowsTable, HoldsEachCommandOnce) {
    std::multiset<std::string_view> rows;
    for (const auto& row : kRows) rows.insert(row.name);
    const std::multiset<std::string_view> commands(config::command_names.begin(), config::command_names.end());
    EXPECT_EQ(rows, commands);
}

// The app fixture with one row of the table as its parameter. googletest builds a new fixture
// object for each row, and the test body starts the app in it before it asks for the outcome.
struct CommandRows : AppFixture, ::testing::WithParamInterface<CommandRow> {
    // What a call comes to: "ok", the error text, or "exit {code}" when the shell was asked to
    // exit without an answer.
    std::string outcome(const CommandRow& row) {
        // Held by shared pointer because the responder can run on another thread and after this
        // function has returned, for instance past the deadline or once an exit code was seen; a
        // late answer then still writes to live memory. The outer optional means "not answered
        // yet", the expected inside it is the answer or its error text.
        auto answer = std::make_shared<std::optional<std::expected<nlohmann::json, std::string>>>();
        // Guards the answer between the responder's thread and the loop below. The responder holds
        // a share of it for the same reason as for the answer.
        auto mutex = std::make_shared<std::mutex>();
        shell::Invocation invocation;
        invocation.command = std::string{row.name};
        invocation.args = nlohmann::json::parse(row.args);
        // The call comes from the main window showing a local page, the same caller for each row,
        // so the outcomes differ by command and arguments only.
        invocation.caller = {"main", "main", config::Origin::Local, "ferrylane://localhost/index.html"};
        invocation.responder = shell::Responder([answer, mutex](std::expected<nlohmann::json, std::string> a) {
            std::lock_guard lock(*mutex);
            *answer = std::move(a);
        });
        // If the dispatcher does take the refused command, this branch returns nothing and goes on
        // to the loop below, where the answer is awaited as for the other commands.
        if (row.name == config::refused_command) {
            // No page may call it, so it is asked of the dispatcher directly; a name the
            // dispatcher does not handle is what the shell answers as not found.
            if (!dispatch_command(*app, invocation)) return fmt::format("Command {} not found", row.name);
        } else {
            shell->handle_invocation(std::move(invocation));
        }
        // The twenty seconds are a ceiling, not a pause: the loop returns on the first turn that
        // finds an outcome. The steady clock keeps a change of the system time from shortening or
        // stretching it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Nothing else in this function runs the shell's queued work, so each turn does it
            // here; an answer or an exit that depends on that work would otherwise not come before
            // the deadline.
            shell->run_pending();
            // Looked at before the answer, so a command that both answers and asks for the exit
            // counts as an exit. The test is whether a code is present, not its value: code 0
            // gives "exit 0".
            if (auto code = shell->exit_code()) return fmt::format("exit {}", *code);
            {
                // The inner block ends the lock before the sleep, so a responder on another thread
                // can store its answer while this loop is idle.
                std::lock_guard lock(*mutex);
                // The first star reaches the optional, the second the expected in it. A success
                // becomes plain "ok" and its value is dropped, so the rows say nothing about what
                // a command returns.
                if (*answer) return **answer ? std::string{"ok"} : (*answer)->error();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Matches neither the not-found text nor the start of an answer in the table, so a command
        // that stays silent fails its row.
        return "no answer";
    }
};

// Runs once for each row: starts the app, makes the call and compares the outcome. A built row is
// compared by its start only, since the decoder's detail after "for command `http_send`: " is not
// fixed by the table; a row that is not built must match in full.
TEST_P(CommandRows, BuiltReachesItsHandlerOtherwiseNotFound) {
    const CommandRow& row = GetParam();
    start_app();
    // Stops the row with the start error itself, rather than letting a call to an app that did not
    // start fail with a misleading outcome.
    ASSERT_TRUE(started) << started.error();
    app->executable = "/bin/true";  // what a relaunch starts
    const std::string got = outcome(row);
    if (row.built == Built::No) {
        EXPECT_EQ(got, fmt::format("Command {} not found", row.name));
    } else {
        // Any text starts with the empty string, so a built row without an answer would pass
        // whatever came back, "no answer" included.
        ASSERT_FALSE(row.answer.empty()) << "a built row names the start of its answer";
        EXPECT_TRUE(got.starts_with(row.answer)) << got;
    }
}

// Makes a separate test of each row, such as
// EveryCommand/CommandRows.BuiltReachesItsHandlerOtherwiseNotFound/http_send, so a failure names
// its command and a filter can run one alone.
INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<CommandRow>& row) { return std::string{row.param.name}; });

}  // namespace
}  // namespace fl::app::testing
