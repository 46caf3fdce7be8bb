#pragma once
// The sign-in pop-up "oauth-signin": its window options, its commands, the page-load handler
// that recognises sign-in pages and the sync-destination callback, and the close handler that
// hides instead of closing. The pop-up gets no page API and may call no command.
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

#include <string>

namespace fl::app {

inline constexpr std::string_view kSignInUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
    "Safari/605.1.15";

shell::WindowOptions oauth_window_options(AppContext& app);

void open_oauth_popup(AppContext& app, shell::Invocation call);  // asynchronous
void focus_oauth_popup(AppContext& app, shell::Invocation& call);
void hide_oauth_popup(AppContext& app, shell::Invocation& call);

void on_oauth_page_load(AppContext& app, const std::string& url, shell::PageLoad stage);
void on_oauth_window_event(AppContext& app, shell::WindowEvent event);

// The first value of name in a query, decoded as form data; none when absent or empty.
std::optional<std::string> form_value(std::string_view query, std::string_view name);

}  // namespace fl::app
