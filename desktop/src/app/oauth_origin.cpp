/*
 * Turns a URL into an origin string and compares the pop-up's recorded origin with the sign-in
 * service's. The recorded value is copied under its mutex, and an empty one, as after a new flow
 * opens, is refused.
 */
#include "app/oauth_origin.hpp"

#include <fmt/format.h>

namespace fl::app {

std::string url_origin(const net::ParsedUrl& url) {
    std::string origin = url.scheme + "://" + url.host;
    if (url.port) origin += fmt::format(":{}", *url.port);
    return origin;
}

bool completion_from_sign_in_service(AppContext& app) {
    const auto service = net::parse_url(app.hosts.signin_origin);
    std::string page;
    {
        std::lock_guard lock(app.oauth.origin_mutex);
        page = app.oauth.last_page_origin;
    }
    if (service && !page.empty() && page == url_origin(*service)) return true;
    fmt::print(stderr, "[oauth] dropping a completion produced on {}\n", page.empty() ? "no page" : page);
    return false;
}

}  // namespace fl::app
