/*
 * Maps a command name to its handler through one constant table and runs it where the entry's Runs
 * value says: in place, on the blocking pool or on the io pool. dispatch_command looks the name
 * up, moves the invocation into a task unless the command is synchronous, and lets run_guarded
 * call the handler. An exception leaving the handler is turned into a failed answer on the
 * invocation's responder. The return value says only that a handler was found, not that the
 * command succeeded.
 */
#include "app/dispatcher.hpp"

#include "app/caption_commands.hpp"
#include "app/file_commands.hpp"
#include "app/finder_commands.hpp"
#include "app/finder_drive.hpp"
#include "app/http_send.hpp"
#include "app/oauth_payload.hpp"
#include "app/oauth_popup.hpp"
#include "app/photo_commands.hpp"
#include "app/share_commands.hpp"
#include "app/shell_commands.hpp"
#include "app/storage_commands.hpp"
#include "app/tether_commands.hpp"
#include "app/transfer_commands.hpp"
#include "app/tray.hpp"

#include <fmt/format.h>

#include <exception>

namespace fl::app {

namespace {

// Adapts http_send to the CommandFn signature: it takes the invocation by value along with just
// the runtime and the service domain. The invocation is moved out, so the caller's copy must not
// be used to answer afterwards.
void run_http_send(AppContext& app, shell::Invocation& call) {
    http_send(app.runtime, std::move(call), app.hosts.service_domain);
}

void run_open_oauth_popup(AppContext& app, shell::Invocation& call) { open_oauth_popup(app, std::move(call)); }

constexpr CommandFn kNotBuilt = nullptr;

// The array size must follow the list. One entry too many does not compile, but one too few does,
// leaving a last entry with an empty name and a null handler. A Sync entry holds up the main
// thread until its handler returns, so a handler that waits on a child process or moves whole
// files belongs under Blocking, where it does not occupy one of the few io threads either.
constexpr std::array<CommandEntry, 61> kCommands = {{
    {"ensure_directory", Runs::Sync, ensure_directory},
    {"write_downloaded_file", Runs::Blocking, write_downloaded_file},
    {"caption_cache_root", Runs::Sync, caption_cache_root},
    {"app_storage_usage", Runs::Sync, app_storage_usage},
    {"clear_caption_cache", Runs::Sync, clear_caption_cache},
    {"prune_caption_cache", Runs::Sync, prune_caption_cache},
    {"apply_local_image_metadata", Runs::Blocking, apply_local_image_metadata},
    {"write_xmp_file", Runs::Blocking, write_xmp_file},
    {"read_local_rename_metadata", Runs::Blocking, read_local_rename_metadata},
    {"read_local_photo_info", Runs::Blocking, read_local_photo_info},
    {"tether_image_preview", Runs::Blocking, tether_image_preview},
    {"tether_viewer_action", Runs::Blocking, tether_viewer_action},
    {"set_tether_stage", Runs::Sync, set_tether_stage},
    {"set_tether_preview", Runs::Sync, set_tether_preview},
    {"read_local_file_base64", Runs::Blocking, read_local_file_base64},
    {"render_heif_jpeg", Runs::Blocking, render_heif_jpeg},
    {"embed_heif_xmp", Runs::Blocking, embed_heif_xmp},
    {"rename_local_file_to", Runs::Sync, rename_local_file_to},
    {"unique_local_destination", Runs::Sync, unique_local_destination},
    {"copy_local_file", Runs::Blocking, copy_local_file},
    {"remove_local_file", Runs::Sync, remove_local_file},
    {"move_local_file", Runs::Blocking, move_local_file},
    {"download_remote_file", Runs::Async, download_remote_file},
    {"sftpgo_user_request", Runs::Async, sftpgo_user_request},
    {"list_local_files", Runs::Sync, list_local_files},
    {"list_local_places", Runs::Sync, list_local_places},
    {"list_local_child_dirs", Runs::Sync, list_local_child_dirs},
    {"viewer_cache_dir", Runs::Sync, viewer_cache_dir},
    {"materialized_storage_files", Runs::Sync, materialized_storage_files},
    {"macos_finder_drive_support", Runs::Sync, macos_finder_drive_support},
    {"local_file_size", Runs::Sync, local_file_size},
    {"upload_local_file", Runs::Async, upload_local_file},
    {"play_notification_sound", Runs::Sync, play_notification_sound},
    {"present_status_alert", Runs::Sync, present_status_alert},
    {"open_oauth_popup", Runs::Async, run_open_oauth_popup},
    {"focus_oauth_popup", Runs::Sync, focus_oauth_popup},
    {"hide_oauth_popup", Runs::Sync, hide_oauth_popup},
    {"forward_oauth_message", Runs::Sync, forward_oauth_message},
    {"open_external_url", Runs::Sync, open_external_url},
    {"http_send", Runs::Async, run_http_send},
    {"relaunch_after_update", Runs::Sync, relaunch_after_update},
    {"update_tray_menu", Runs::Sync, update_tray_menu},
    {"focus_main_window", Runs::Sync, focus_main_window},
    {"list_finder_watches", Runs::Async, list_finder_watches},
    {"start_watch_heartbeat", Runs::Sync, start_watch_heartbeat},
    {"stop_watch_heartbeat", Runs::Sync, stop_watch_heartbeat},
    {"start_upload_pulse", Runs::Sync, start_upload_pulse},
    {"stop_upload_pulse", Runs::Sync, stop_upload_pulse},
    {"list_tether_interfaces", Runs::Blocking, list_tether_interfaces},
    {"start_tether_ftp", Runs::Async, start_tether_ftp},
    {"stop_tether_ftp", Runs::Async, stop_tether_ftp},
    {"tether_ftp_status", Runs::Blocking, tether_ftp_status},
    {"start_file_provider", Runs::Async, start_file_provider},
    {"stop_file_provider", Runs::Async, stop_file_provider},
    {"file_provider_status", Runs::Async, file_provider_status},
    {"stop_finder_watch", Runs::Async, stop_finder_watch},
    {"open_finder_watch_settings", Runs::Async, open_finder_watch_settings},
    {"set_finder_watch_duration", Runs::Async, set_finder_watch_duration},
    {"sftpgo_json_request", Runs::Async, sftpgo_json_request},
    {"transfer_board_snapshot", Runs::Async, transfer_board_snapshot},
    {"transfer_sync", Runs::Sync, transfer_sync},
}};

// Nothing thrown by a handler escapes: the call still gets its one answer.
void run_guarded(const CommandEntry& entry, AppContext& app, shell::Invocation& call) {
    // Copied before the handler runs, because a handler may move the invocation away, as
    // run_http_send does, and the catch blocks still need something to answer through.
    const auto responder = call.responder;
    try {
        // The guard covers only what is thrown before the handler returns; work the handler passes
        // on to another thread or a later callback has to deal with its own exceptions.
        entry.handler(app, call);
    } catch (const std::exception& error) {
        fmt::print(stderr, "[dispatch] {} failed: {}\n", entry.name, error.what());
        responder.fail(fmt::format("Could not run {}: {}", entry.name, error.what()));
    } catch (...) {
        // A thrown value that is not a std::exception carries no text to report, so only the
        // command is named. Letting it through on a pool thread would leave the thread's function
        // and end the process through std::terminate.
        fmt::print(stderr, "[dispatch] {} failed\n", entry.name);
        responder.fail(fmt::format("Could not run {}", entry.name));
    }
}

}  // namespace

const std::array<CommandEntry, 61>& command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
    // A linear scan over the constant table; the returned pointer stays valid for the whole run,
    // so tasks may keep it.
    for (const auto& entry : kCommands)
        if (entry.name == name) return &entry;
    return nullptr;
}

bool dispatch_command(AppContext& app, shell::Invocation& call) {
    const auto* entry = find_command(call.command);
    // Returning before any move leaves the invocation intact, so the shell can still answer it.
    if (!entry || !entry->handler) return false;
    if (entry->runs == Runs::Sync) {
        run_guarded(*entry, app, call);
        return true;
    }
    if (entry->runs == Runs::Blocking) {
        // The task owns the invocation, as the caller's reference may be gone by the time it runs,
        // but it only refers to app, which must therefore outlive the queued work. The lambda is
        // mutable because handlers take the invocation by non-const reference. It is stored in a
        // std::function, so Invocation has to stay copyable even though it is moved here.
        app.runtime.spawn_blocking([entry, &app, task = std::move(call)]() mutable { run_guarded(*entry, app, task); });
        return true;
    }
    app.runtime.spawn([entry, &app, task = std::move(call)]() mutable { run_guarded(*entry, app, task); });
    return true;
}

}  // namespace fl::app
