/*
 * Decides which window may call which command or operation. Building runs one way: the command
 * names and operation families become manifests, the grant list picks permissions out of them, and
 * resolve_grants flattens both into a table keyed by call name. Checks then read only that table
 * and the caller's labels and origin, and whatever has no admitting record is refused.
 * is_known_name stands apart, since it asks whether a name is defined and not whether it is
 * granted.
 */
#include "config/permissions.hpp"

#include "config/commands.hpp"
#include "config/families.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <stdexcept>

namespace fl::config {
namespace {

const std::vector<std::string> six_windows = {"finder-share", "finder-watch", "main",
                                              "status-bar",   "tether-preview", "tether-stage"};

// The fetch scope is the compiled configuration's first (and only) scope.
constexpr std::size_t fetch_scope_index = 0;

// Creates both sides of one operation. "set_theme" with table name "app.set_theme" yields
// "allow-set-theme", which fills only the allowed list, and "deny-set-theme", which fills only the
// denied one.
void add_pair(PermissionManifest& manifest, std::string_view operation, const std::string& table_name) {
    manifest.permissions[fmt::format("allow-{}", hyphenated(operation))].allowed.push_back(table_name);
    manifest.permissions[fmt::format("deny-{}", hyphenated(operation))].denied.push_back(table_name);
}

// Leaves the default set empty, so a "default" reference to this manifest would grant nothing;
// commands have to be granted one by one.
PermissionManifest application_manifest() {
    PermissionManifest manifest;
    for (std::string_view name : command_names) add_pair(manifest, name, std::string(name));
    return manifest;
}

PermissionManifest family_manifest(const OperationFamily& family) {
    PermissionManifest manifest;
    for (std::string_view op : family.operations) add_pair(manifest, op, fmt::format("{}.{}", family.name, op));
    if (family.name == "dialog") {
        // Ask and confirm are message boxes with other buttons: their permissions name message.
        const std::string message = "dialog.message";
        // These identifiers add no table names: "dialog.ask" is not a known name, and granting
        // "allow-ask" opens "dialog.message".
        manifest.permissions["allow-ask"].allowed.push_back(message);
        manifest.permissions["deny-ask"].denied.push_back(message);
        manifest.permissions["allow-confirm"].allowed.push_back(message);
        manifest.permissions["deny-confirm"].denied.push_back(message);
    }
    for (std::string_view op : family.default_set) manifest.default_set.push_back(fmt::format("allow-{}", hyphenated(op)));
    return manifest;
}

// Only allow identifiers and default sets are listed, so the table built from this list has no
// denied records.
GrantList application_grant_list() {
    GrantList list;
    list.windows = six_windows;
    list.origin = Origin::Local;
    auto grant = [&](std::string_view manifest, std::string_view identifier) {
        list.permissions.push_back({std::string(manifest), std::string(identifier)});
    };
    for (std::string_view family : umbrella_families()) grant(family, "default");
    grant("app", "allow-set-theme");
    grant("webview", "allow-create-webview-window");
    // These are already hyphenated because they go straight into identifiers. "inner-size" is in
    // the window default set too, so "window.inner_size" gets two equal records; the first one
    // that admits the caller answers.
    for (std::string_view op : {"create", "close", "hide", "show", "set-focus", "set-size", "unmaximize",
                                "set-background-color", "inner-size"})
        grant("window", fmt::format("allow-{}", op));
    for (std::string_view family : {"dialog", "http", "notification", "store", "updater"}) grant(family, "default");
    grant("process", "allow-restart");
    for (std::string_view name : command_names)
        if (name != refused_command) grant(application_manifest_key, fmt::format("allow-{}", hyphenated(name)));
    list.scope_for_manifest_http = fetch_scope_index;
    return list;
}

// The origin must match and one label must be listed exactly. A remote page in window "main" fails
// on origin, and an empty label never matches, even if a list held an empty string.
bool record_admits(const GrantRecord& record, const CallSite& site) {
    if (record.origin != site.origin) return false;
    auto has = [](const std::vector<std::string>& labels, std::string_view label) {
        return !label.empty() && std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    return has(record.windows, site.window_label) || has(record.webviews, site.webview_label);
}

bool any_admits(const std::vector<GrantRecord>& records, const CallSite& site) {
    return std::any_of(records.begin(), records.end(), [&](const GrantRecord& r) { return record_admits(r, site); });
}

}  // namespace

bool is_application_command(std::string_view name) {
    return std::find(command_names.begin(), command_names.end(), name) != command_names.end();
}

std::string hyphenated(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::string acl_refusal(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

const std::vector<std::string>& granted_windows() { return six_windows; }

// Each permission reference adds one record per table name it lists. {"http", "default"} expands
// to five identifiers; "allow-fetch-send" among them puts a record with scope 0 under
// "http.fetch_send". Repeated references append further records instead of merging.
GrantTable resolve_grants(const std::map<std::string, PermissionManifest, std::less<>>& manifests,
                          const GrantList& list) {
    GrantTable table;
    auto apply = [&](const std::string& manifest_key, const Permission& permission) {
        GrantRecord record{list.windows, {}, list.origin, std::nullopt, std::nullopt};
        // Only the http family carries the scope; records of other manifests keep none.
        if (manifest_key == "http") record.scope = list.scope_for_manifest_http;
        for (const auto& name : permission.allowed) table.allowed[name].push_back(record);
        for (const auto& name : permission.denied) table.denied[name].push_back(record);
    };
    for (const auto& ref : list.permissions) {
        auto manifest = manifests.find(ref.manifest);
        if (manifest == manifests.end()) throw std::logic_error("grant list names an unknown manifest " + ref.manifest);
        std::vector<std::string> identifiers;
        if (ref.identifier == "default") identifiers = manifest->second.default_set;
        else identifiers.push_back(ref.identifier);
        for (const auto& identifier : identifiers) {
            auto permission = manifest->second.permissions.find(identifier);
            if (permission == manifest->second.permissions.end())
                throw std::logic_error("grant list names an unknown permission " + identifier);
            apply(ref.manifest, permission->second);
        }
    }
    return table;
}

PermissionSet build_permission_set() {
    PermissionSet set;
    set.manifests.emplace(std::string(application_manifest_key), application_manifest());
    for (const auto& family : operation_families()) set.manifests.emplace(std::string(family.name), family_manifest(family));
    set.grant_list = application_grant_list();
    // Must come last: resolving looks up every reference in the finished manifests and throws on
    // one it cannot find.
    set.table = resolve_grants(set.manifests, set.grant_list);
    return set;
}

bool caller_has_any_grant(const GrantTable& table, const CallSite& site) {
    return std::any_of(table.allowed.begin(), table.allowed.end(),
                       [&](const auto& entry) { return any_admits(entry.second, site); });
}

bool is_known_name(std::string_view name) {
    if (is_application_command(name)) return true;
    // Splits at the first dot: "window.close" looks for "close" in the window family. A name
    // without a dot can only be an application command.
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    for (const auto& family : operation_families()) {
        if (family.name != name.substr(0, dot)) continue;
        return std::find(family.operations.begin(), family.operations.end(), name.substr(dot + 1)) !=
               family.operations.end();
    }
    return false;
}

// Denied records are tried first so that they win. Success may still hold an empty optional: from
// local window "main", "http.fetch" answers scope 0 and "store.save" answers no scope, while a
// window outside the list gets the refusal text. Callers must not take a missing scope for a
// refusal.
std::expected<std::optional<std::size_t>, std::string> resolve_access(const GrantTable& table, std::string_view name,
                                                                       const CallSite& site) {
    if (auto denied = table.denied.find(name); denied != table.denied.end() && any_admits(denied->second, site))
        return std::unexpected(acl_refusal(name));
    auto allowed = table.allowed.find(name);
    if (allowed == table.allowed.end()) return std::unexpected(acl_refusal(name));
    for (const auto& record : allowed->second)
        if (record_admits(record, site)) return record.scope;
    return std::unexpected(acl_refusal(name));
}

}  // namespace fl::config
