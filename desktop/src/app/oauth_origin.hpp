#pragma once
// Which page of the sign-in pop-up produced a completion: only the sign-in service's own pages
// may hand the main window a member and a token.
#include "app/app_context.hpp"
#include "net/url.hpp"

#include <string>

namespace fl::app {

// "scheme://host" with ":port" when the URL names one.
std::string url_origin(const net::ParsedUrl& url);

// True when the last committed page of the pop-up (not counting "about:" pages) has the origin
// of the sign-in service; otherwise logs the origin it had and answers false.
bool completion_from_sign_in_service(AppContext& app);

}  // namespace fl::app
