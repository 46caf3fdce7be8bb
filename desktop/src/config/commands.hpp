#pragma once
// The application's command vocabulary: the names the web interface may invoke and the
// dispatcher matches, in the permission manifest's order.
#include <array>
#include <string>
#include <string_view>

namespace fl::config {

inline constexpr std::array<std::string_view, 61> command_names = {
    "app_storage_usage", "apply_local_image_metadata", "caption_cache_root", "clear_caption_cache",
    "copy_local_file", "download_remote_file", "embed_heif_xmp", "ensure_directory", "file_provider_status",
    "focus_main_window", "focus_oauth_popup", "forward_oauth_message", "hide_oauth_popup", "http_send",
    "list_finder_watches", "list_local_child_dirs", "list_local_files", "list_local_places",
    "list_tether_interfaces", "local_file_size", "macos_finder_drive_support", "materialized_storage_files",
    "move_local_file", "open_external_url", "open_finder_watch_settings", "open_oauth_popup",
    "play_notification_sound", "present_status_alert", "prune_caption_cache", "read_local_file_base64",
    "read_local_photo_info", "read_local_rename_metadata", "relaunch_after_update", "remove_local_file",
    "rename_local_file_to", "render_heif_jpeg", "set_finder_watch_duration", "set_tether_preview",
    "set_tether_stage", "sftpgo_json_request", "sftpgo_user_request", "start_file_provider", "start_tether_ftp",
    "start_upload_pulse", "start_watch_heartbeat", "stop_file_provider", "stop_finder_watch", "stop_tether_ftp",
    "stop_upload_pulse", "stop_watch_heartbeat", "tether_ftp_status", "tether_image_preview",
    "tether_viewer_action", "transfer_board_snapshot", "transfer_sync", "unique_local_destination",
    "update_tray_menu", "upload_local_file", "viewer_cache_dir", "write_downloaded_file", "write_xmp_file",
};

// The one command that no window may call: sign-in results travel another way.
inline constexpr std::string_view refused_command = "forward_oauth_message";

// Exact, case-sensitive membership in command_names.
bool is_application_command(std::string_view name);

// "a_b_c" -> "a-b-c": the form permission identifiers use.
std::string hyphenated(std::string_view name);

}  // namespace fl::config
