#pragma once
// Permission manifests, the grant list and the grant table resolved from them. The table is
// data, built once with the compiled configuration; `resolve_access` is the single check that
// every call from a page passes before any handler runs.
//
// Names in the table: application commands by their own name ("http_send"); shell and plug-in
// operations as "{family}.{operation}" ("event.listen", "store.save").
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::config {

enum class Origin {
    Local,   // a page served from the application's own embedded web interface
    Remote,  // anything else
};

struct Permission {
    std::vector<std::string> allowed;  // table names
    std::vector<std::string> denied;
};

struct PermissionManifest {
    std::map<std::string, Permission, std::less<>> permissions;  // by identifier
    std::vector<std::string> default_set;                       // allow identifiers, in order
};

// The application's own manifest sits under this key so its identifiers never meet the
// families' ones.
inline constexpr std::string_view application_manifest_key = "__app__";

struct GrantRecord {
    std::vector<std::string> windows;   // exact labels
    std::vector<std::string> webviews;  // exact labels; empty in every record we build
    Origin origin = Origin::Local;
    std::optional<std::string> remote_pattern;  // only with Origin::Remote; none of ours
    std::optional<std::size_t> scope;           // index into the compiled scopes
    bool operator==(const GrantRecord&) const = default;
};

struct GrantTable {
    std::map<std::string, std::vector<GrantRecord>, std::less<>> allowed;
    std::map<std::string, std::vector<GrantRecord>, std::less<>> denied;
};

struct PermissionRef {
    std::string manifest;    // family name, or application_manifest_key
    std::string identifier;  // "allow-…", "deny-…", or "default" for the manifest's default set
};

struct GrantList {
    std::vector<std::string> windows;
    Origin origin = Origin::Local;
    std::vector<PermissionRef> permissions;
    std::optional<std::size_t> scope_for_manifest_http;  // the fetch scope rides on the http grants
};

struct CallSite {
    std::string_view window_label;
    std::string_view webview_label;
    Origin origin = Origin::Local;
};

struct PermissionSet {
    std::map<std::string, PermissionManifest, std::less<>> manifests;
    GrantList grant_list;
    GrantTable table;
};

// The manifests (application and every family) and the application's one grant list.
PermissionSet build_permission_set();

// Resolves a grant list against the manifests. A reference to an unknown manifest or identifier
// is a programmer error and throws std::logic_error (the program would not be made).
GrantTable resolve_grants(const std::map<std::string, PermissionManifest, std::less<>>& manifests,
                          const GrantList& list);

// Whether any allowed record admits this caller at all. Callers with no grant (the sign-in
// pop-up, remote pages) are refused before a name is even looked at.
bool caller_has_any_grant(const GrantTable& table, const CallSite& site);

// Whether a name is a command or operation the table's families define (granted or not).
bool is_known_name(std::string_view name);

// The check of one call: the scope of the admitting record (or none), or the refusal text
// "Command {name} not allowed by ACL". A matching denied record wins over an allowed one.
std::expected<std::optional<std::size_t>, std::string> resolve_access(const GrantTable& table,
                                                                       std::string_view name,
                                                                       const CallSite& site);

std::string acl_refusal(std::string_view name);

// The six windows the grant list names.
const std::vector<std::string>& granted_windows();

}  // namespace fl::config
