/*
 * Holds the fixed tables of operation names from which the permission manifests are built. Each
 * family pairs its full operation list with a default set, and the two accessors hand out spans
 * over these arrays, which live as long as the program. An operation becomes a table name by
 * joining family and operation with a dot, and a permission identifier by turning underscores into
 * hyphens: "set_theme" in "app" gives "app.set_theme" and "allow-set-theme". A spelling changed
 * here must therefore also change wherever the grant list names it.
 */
#include "config/families.hpp"

#include <array>

namespace fl::config {
namespace {

using Names = std::string_view;

// The array sizes are written out by hand. One name too many does not compile, but one too few
// leaves an empty name at the end, which would become an operation of its own, so change the count
// together with the list.
constexpr std::array<Names, 9> path_ops = {"resolve_directory", "resolve_resource", "resolve", "normalize",
                                           "join", "dirname", "extname", "basename", "is_absolute"};
constexpr std::array<Names, 4> event_ops = {"listen", "unlisten", "emit", "emit_to"};

// Each name here must also stand in window_ops. The default set is turned into "allow-"
// identifiers, while only the operations list creates the permissions behind them, so a name
// missing there makes resolve_grants throw.
constexpr std::array<Names, 28> window_default = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "activity_name", "scene_identifier", "internal_toggle_maximize",
};
// The first 28 names repeat window_default in the same order; the other 51 are outside the default
// set and need a grant of their own. "close", for example, is reachable only because the grant
// list names "allow-close", while "destroy" is defined but not granted.
constexpr std::array<Names, 79> window_ops = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "activity_name", "scene_identifier", "internal_toggle_maximize",
    "create", "close", "hide", "show", "set_focus", "set_size", "unmaximize", "set_background_color",
    "center", "destroy", "maximize", "minimize", "request_user_attention", "set_always_on_bottom",
    "set_always_on_top", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
    "set_effects", "set_enabled", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
    "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "start_dragging", "start_resize_dragging",
    "toggle_maximize", "unminimize",
};

// Queries plus the devtools toggle. Creating a webview window is not among them, so the grant list
// adds "allow-create-webview-window" separately.
constexpr std::array<Names, 4> webview_default = {"get_all_webviews", "webview_position", "webview_size",
                                                  "internal_toggle_devtools"};
constexpr std::array<Names, 18> webview_ops = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
    "create_webview_window", "create_webview", "clear_all_browsing_data", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show",
};

// The eight names that open app_ops. "set_theme" is not one of them and is granted on its own;
// "exit" is neither in this set nor granted separately.
constexpr std::array<Names, 8> app_default = {"version", "name", "shell_version", "identifier", "bundle_type",
                                              "register_listener", "remove_listener",
                                              "supports_multiple_windows"};
constexpr std::array<Names, 18> app_ops = {
    "version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
    "supports_multiple_windows", "set_theme", "hide", "show", "default_window_icon", "exit",
    "data_store_identifiers", "profile_identifiers", "remove_data_store", "remove_profile",
    "set_dock_visibility",
};

constexpr std::array<Names, 5> image_ops = {"new_rgba", "from_bytes", "from_path", "rgba", "size"};
// "close" is also a window operation. The two stay apart because the family name is part of the
// table name: "resources.close" and "window.close".
constexpr std::array<Names, 1> resource_ops = {"close"};
constexpr std::array<Names, 22> menu_ops = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
    "set_accelerator", "set_as_window_submenu", "set_as_help_submenu", "is_checked", "set_checked",
    "set_icon",
};
constexpr std::array<Names, 16> tray_ops = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_template_icon", "set_system_icon", "set_show_menu_on_left_click",
    "set_show_menu_on_right_click", "open_menu", "set_icon_as_template", "set_icon_with_as_template",
};

constexpr std::array<Names, 3> dialog_ops = {"message", "open", "save"};
// The same three operations as dialog_ops in another order. The order decides only the sequence in
// which grants are resolved, not what is granted.
constexpr std::array<Names, 3> dialog_default = {"message", "save", "open"};
constexpr std::array<Names, 5> http_ops = {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel",
                                           "fetch_cancel_body"};
constexpr std::array<Names, 5> http_default = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body",
                                               "fetch_cancel_body"};
constexpr std::array<Names, 16> notification_ops = {
    "is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
    "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
    "list_channels", "delete_channel", "create_channel", "permission_state",
};
// Both names form the family's default set, but the application's grant list takes only
// "allow-restart" from it, so "process.exit" is defined and still refused.
constexpr std::array<Names, 2> process_ops = {"exit", "restart"};
constexpr std::array<Names, 14> store_ops = {"load", "get_store", "set", "get", "has", "delete", "clear",
                                             "reset", "keys", "values", "entries", "length", "reload", "save"};
constexpr std::array<Names, 4> updater_ops = {"check", "download", "install", "download_and_install"};

// Each row is name, all operations, default set; passing the same array twice makes the whole
// family its default. Names must be unique, since a second row with the same name would be dropped
// when manifests are stored by name and never reached by is_known_name. They must also hold no
// dot, because a call's name is split at its first one.
constexpr std::array<OperationFamily, 15> families = {{
    {"path", path_ops, path_ops},
    {"event", event_ops, event_ops},
    {"window", window_ops, window_default},
    {"webview", webview_ops, webview_default},
    {"app", app_ops, app_default},
    {"image", image_ops, image_ops},
    {"resources", resource_ops, resource_ops},
    {"menu", menu_ops, menu_ops},
    {"tray", tray_ops, tray_ops},
    {"dialog", dialog_ops, dialog_default},
    {"http", http_ops, http_default},
    {"notification", notification_ops, notification_ops},
    {"process", process_ops, process_ops},
    {"store", store_ops, store_ops},
    {"updater", updater_ops, updater_ops},
}};

// Every entry must equal a name in the table above: each becomes a reference to that family's
// "default", and an unknown family makes resolve_grants throw.
constexpr std::array<Names, 9> umbrella = {"path", "event", "window", "webview", "app",
                                           "image", "resources", "menu", "tray"};

}  // namespace

std::span<const OperationFamily> operation_families() { return families; }
std::span<const std::string_view> umbrella_families() { return umbrella; }

}  // namespace fl::config
