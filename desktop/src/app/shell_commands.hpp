#pragma once
// Commands that reach the desktop directly: the notification sound (one player at a time), the
// status alert in the popover, links of the service in the default browser, and the restart
// after an update. Each runs on the main thread and answers through the invocation.
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace fl::app {

void play_notification_sound(AppContext& app, shell::Invocation& call);
void present_status_alert(AppContext& app, shell::Invocation& call);
void open_external_url(AppContext& app, shell::Invocation& call);
// Releases the single-instance lock, starts the executable captured at start and ends the
// loop; the call is never answered.
void relaunch_after_update(AppContext& app, shell::Invocation& call);

// A link a page of an app window followed: opened in the browser under open_external_url's
// rules, else dropped with a log line.
void open_followed_link(AppContext& app, const std::string& url);

// The checked form of a service link: the parser's serialisation, or the refusal text.
std::expected<std::string, std::string> checked_service_link(std::string_view url, std::string_view service_domain);

}  // namespace fl::app
