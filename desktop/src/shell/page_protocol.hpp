#pragma once
// The wire between pages and the shell.
//
// Page -> shell: one JSON text per call, posted to the message handler "ferrylane":
//   {"id": n, "cmd": "name", "token": "…", "args": {…}}   or   {…, "bytes": "<base64>"}
// The post answers with one JSON text: {"ok": true, "value": …} or {"ok": false, "value": "text"}.
// Shell -> page events: a script evaluated in the page's main world:
//   __FERRY_LANE__.__event(handler, {"event", "id", "payload"})
//
// Only pages of our own scheme get the page scripts (and so the token); anything else that
// posts to the handler is a caller with no grants.
#include "config/embedded_file.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>

namespace fl::shell {

inline constexpr std::string_view app_scheme = "ferrylane";
inline constexpr std::string_view app_origin = "ferrylane://app";
inline constexpr std::string_view message_handler_name = "ferrylane";

// "index.html" -> "ferrylane://app/index.html"; absolute URLs and about:blank unchanged.
std::string resolve_address(std::string_view address);

// Whether a page address belongs to our embedded web interface.
bool is_app_url(std::string_view url);

// The path inside the embedded files that an app URL names ("" for the root: index.html).
std::string app_path(std::string_view url);

// The seven page scripts joined in order, with the core script's boot record (window label,
// page secret, and the address prefix our pages have) filled in.
std::string page_bootstrap(std::span<const config::EmbeddedFile> scripts, std::string_view label,
                           std::string_view token, std::string_view origin_prefix = "ferrylane://app/");

// The arguments [handler, event] of a script built by event_script; nothing for any other
// script. For transports that carry events as data rather than as scripts.
std::optional<nlohmann::json> parse_event_script(std::string_view script);

std::string answer_text(const std::expected<nlohmann::json, std::string>& result);
std::string event_script(std::uint64_t handler, const nlohmann::json& event);

// A fresh page secret: 32 random bytes as hex.
std::string new_page_token();

// The Content-Security-Policy every embedded page is served with.
std::string content_security_policy();

}  // namespace fl::shell
