/*
 * Checks the permission tables that decide which window may call which command or plugin
 * operation. One permission set is built and shared, and its manifests and grant table are
 * compared with expected counts and records. The access checks then put callers, described by
 * window label, webview label and origin, to that table or to small hand-made ones. Many counts
 * are exact, so adding a command or operation means updating the numbers here too.
 */
#include "config/commands.hpp"
#include "config/families.hpp"
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace fl::config {
namespace {

// Built on first use and then shared by the tests, which only read it. Tests that need other
// records make their own GrantTable.
const PermissionSet& permissions() {
    static const PermissionSet set = build_permission_set();
    return set;
}

// Whole grant records are compared with this list, so its order matters as well as its content.
const std::vector<std::string> six = {"finder-share", "finder-watch", "main", "status-bar", "tether-preview", "tether-stage"};

TEST(ApplicationManifest, AllowAndDenyForEveryCommand) {
    const auto& manifest = permissions().manifests.at(std::string(application_manifest_key));
    // Each command has an allow and a deny entry: 61 commands, the 60 granted ones and the refused
    // one, make 122. In a permission's name the underscores of the command become hyphens.
    EXPECT_EQ(manifest.permissions.size(), 122U);
    EXPECT_TRUE(manifest.default_set.empty());
    EXPECT_EQ(manifest.permissions.at("allow-app-storage-usage").allowed, std::vector<std::string>{"app_storage_usage"});
    EXPECT_EQ(manifest.permissions.at("deny-read-local-file-base64").denied,
              std::vector<std::string>{"read_local_file_base64"});
    EXPECT_TRUE(std::is_sorted(command_names.begin(), command_names.end()));
}

TEST(GrantTable, SixtyCommandsEachWithOneLocalRecordForTheSixWindows) {
    const auto& table = permissions().table;
    EXPECT_TRUE(table.denied.empty());
    int granted = 0;
    for (std::string_view name : command_names) {
        auto it = table.allowed.find(name);
        // The refusal is expressed by the missing entry, not by a denied record: the denied table
        // is empty.
        if (name == refused_command) {
            EXPECT_EQ(it, table.allowed.end());
            continue;
        }
        // These two stop the test on failure, since the lines after them dereference the iterator
        // and read the first record.
        ASSERT_NE(it, table.allowed.end()) << name;
        ASSERT_EQ(it->second.size(), 1U) << name;
        EXPECT_EQ(it->second[0], (GrantRecord{six, {}, Origin::Local, std::nullopt, std::nullopt})) << name;
        ++granted;
    }
    EXPECT_EQ(granted, 60);
}

TEST(Families, OperationAndDefaultSetSizes) {
    struct Case {
        std::string_view family;
        std::size_t operations;
        std::size_t defaults;
        std::size_t permissions;
    };
    // The last column is normally twice the operations, one allow and one deny each, as with
    // window: 2 * 79 = 158. Dialog is the exception, with 10 permissions for 3 operations, which
    // is why the number is listed and not computed.
    const Case cases[] = {{"window", 79, 28, 158}, {"webview", 18, 4, 36}, {"app", 18, 8, 36},
                          {"event", 4, 4, 8},      {"image", 5, 5, 10},    {"menu", 22, 22, 44},
                          {"path", 9, 9, 18},      {"resources", 1, 1, 2}, {"tray", 16, 16, 32},
                          {"dialog", 3, 3, 10},    {"http", 5, 5, 10},     {"notification", 16, 16, 32},
                          {"process", 2, 2, 4},    {"store", 14, 14, 28},  {"updater", 4, 4, 8}};
    for (const auto& c : cases) {
        // Begin and end come from separate calls, so operation_families() has to return the same
        // container each time.
        auto family = std::find_if(operation_families().begin(), operation_families().end(),
                                   [&](const OperationFamily& f) { return f.name == c.family; });
        ASSERT_NE(family, operation_families().end()) << c.family;
        EXPECT_EQ(family->operations.size(), c.operations) << c.family;
        EXPECT_EQ(family->default_set.size(), c.defaults) << c.family;
        EXPECT_EQ(permissions().manifests.at(std::string(c.family)).permissions.size(), c.permissions) << c.family;
    }
}

TEST(GrantTable, GrantedOperationCountsPerFamily) {
    struct Case {
        std::string_view family;
        std::size_t granted;
    };
    // Set against the operation counts above, these show which families are granted in part:
    // window 36 of 79, webview 5 of 18, app 9 of 18, process 1 of 2.
    const Case cases[] = {{"app", 9},       {"event", 4},   {"image", 5},          {"menu", 22},
                          {"path", 9},      {"resources", 1}, {"tray", 16},        {"window", 36},
                          {"webview", 5},   {"dialog", 3},  {"http", 5},           {"notification", 16},
                          {"process", 1},   {"store", 14},  {"updater", 4}};
    for (const auto& c : cases) {
        // The dot keeps application commands out of the count: "app_storage_usage" begins with
        // "app" but not with "app.".
        const auto prefix = std::string(c.family) + ".";
        const auto count = std::count_if(permissions().table.allowed.begin(), permissions().table.allowed.end(),
                                         [&](const auto& entry) { return entry.first.starts_with(prefix); });
        EXPECT_EQ(static_cast<std::size_t>(count), c.granted) << c.family;
    }
}

// Identical grants are kept side by side and not merged, and this operation is the one place where
// that happens. The scope test uses "http." with its dot, so the application command http_send is
// expected to have no scope.
TEST(GrantTable, InnerSizeHoldsTwoIdenticalRecordsAndHttpCarriesTheScope) {
    const auto& inner = permissions().table.allowed.at("window.inner_size");
    ASSERT_EQ(inner.size(), 2U);
    EXPECT_EQ(inner[0], inner[1]);
    for (const auto& [name, records] : permissions().table.allowed) {
        ASSERT_EQ(records.size(), name == "window.inner_size" ? 2U : 1U) << name;
        EXPECT_EQ(records[0].scope.has_value(), name.starts_with("http.")) << name;
    }
}

TEST(ResolveAccess, GrantMatrix) {
    struct Case {
        std::string_view label;
        std::string_view name;
        Origin origin;
        bool allowed;
    };
    // The rows pair near neighbours: process.restart with process.exit, or window.toggle_maximize
    // with window.internal_toggle_maximize, to show that a grant covers one exact name. The same
    // name is also tried from an unlisted window and from a remote origin, where even "main" is
    // refused.
    const Case cases[] = {
        {"status-bar", "transfer_board_snapshot", Origin::Local, true},
        {"tether-preview", "set_tether_stage", Origin::Local, true},
        {"finder-watch", "open_finder_watch_settings", Origin::Local, true},
        {"main", "forward_oauth_message", Origin::Local, false},
        {"oauth-signin", "http_send", Origin::Local, false},
        {"main", "http_send", Origin::Remote, false},
        {"other-window", "http_send", Origin::Local, false},
        {"main", "app.version", Origin::Local, true},
        {"main", "app.set_theme", Origin::Local, true},
        {"main", "app.hide", Origin::Local, false},
        {"main", "app.exit", Origin::Local, false},
        {"main", "app.set_dock_visibility", Origin::Local, false},
        {"status-bar", "window.hide", Origin::Local, true},
        {"status-bar", "window.set_title", Origin::Local, false},
        {"status-bar", "window.set_always_on_top", Origin::Local, false},
        {"main", "window.unmaximize", Origin::Local, true},
        {"main", "window.set_size", Origin::Local, true},
        {"main", "window.toggle_maximize", Origin::Local, false},
        {"main", "window.internal_toggle_maximize", Origin::Local, true},
        {"main", "webview.create_webview_window", Origin::Local, true},
        {"main", "webview.create_webview", Origin::Local, false},
        {"status-bar", "process.restart", Origin::Local, true},
        {"status-bar", "process.exit", Origin::Local, false},
        {"tether-stage", "dialog.message", Origin::Local, true},
        {"oauth-signin", "dialog.message", Origin::Local, false},
        {"oauth-signin", "window.is_visible", Origin::Local, false},
        {"main", "store.load", Origin::Remote, false},
        {"main", "http.fetch", Origin::Local, true},
    };
    for (const auto& c : cases) {
        // The webview label is left empty, so only the window label can admit the caller.
        auto access = resolve_access(permissions().table, c.name, {c.label, "", c.origin});
        EXPECT_EQ(access.has_value(), c.allowed) << c.label << " " << c.name;
        if (!access) {
            EXPECT_EQ(access.error(), "Command " + std::string(c.name) + " not allowed by ACL");
        }
    }
}

// The same record stands in both tables, so it matches the caller twice and only the precedence of
// denied over allowed decides.
TEST(ResolveAccess, DeniedRecordWinsOverAllowed) {
    GrantTable table;
    GrantRecord main_only{{"main"}, {}, Origin::Local, std::nullopt, std::nullopt};
    table.allowed["x"].push_back(main_only);
    table.denied["x"].push_back(main_only);
    EXPECT_FALSE(resolve_access(table, "x", {"main", "", Origin::Local}));
}

TEST(ResolveAccess, WebviewLabelAdmitsToo) {
    GrantTable table;
    // The record lists no window, so "outer" cannot match and the webview label alone admits the
    // caller. The 3 in the record's last field is what a successful check returns.
    table.allowed["x"].push_back({{}, {"inner"}, Origin::Local, std::nullopt, 3});
    auto access = resolve_access(table, "x", {"outer", "inner", Origin::Local});
    ASSERT_TRUE(access);
    EXPECT_EQ(*access, 3U);
}

TEST(CallerGrants, OnlyTheSixLocalWindowsHaveAny) {
    const auto& table = permissions().table;
    for (const auto& label : six) EXPECT_TRUE(caller_has_any_grant(table, {label, "", Origin::Local})) << label;
    EXPECT_FALSE(caller_has_any_grant(table, {"oauth-signin", "", Origin::Local}));
    EXPECT_FALSE(caller_has_any_grant(table, {"main", "", Origin::Remote}));
}

TEST(KnownNames, CommandsAndFamilyOperationsExactly) {
    // Being known is separate from being granted: forward_oauth_message is refused to "main" in
    // the matrix above, yet it is a known name.
    for (std::string_view name : {"http_send", "forward_oauth_message", "store.save", "window.set_title", "updater.check"})
        EXPECT_TRUE(is_known_name(name)) << name;
    // Matching is exact: another letter case, a trailing space, a family without an operation, an
    // empty operation, an unknown family or an added prefix all fail.
    for (std::string_view name : {"HTTP_SEND", "http_send ", "http", "dialog.ask", "store.", "nope.save", "__app__.http_send"})
        EXPECT_FALSE(is_known_name(name)) << name;
}

}  // namespace
}  // namespace fl::config
