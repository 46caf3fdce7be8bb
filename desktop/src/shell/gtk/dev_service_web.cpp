/*
 * Points a web context at a test service when net::dev_service_route() gives a route, and leaves
 * it untouched otherwise. The proxy and the certificate are independent steps, each taken only if
 * its field in the route is filled. Neither step reports failure to the caller: problems go to
 * stderr and start-up carries on.
 */
#include "shell/gtk/dev_service_web.hpp"

#include "net/dev_service_route.hpp"
#include "net/url.hpp"
#include "platform/state_file.hpp"

#include "fl/settings.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace fl::shell::gtk {
namespace {

// The hosts a page of ours loads from directly: the API and web site, the sign-in hosts, and
// the image proxy whose thumbnails the viewer and the caption review show.
std::vector<std::string> page_hosts() {
    std::vector<std::string> hosts{std::string{settings::service_domain}};
    // An address that does not parse is left out without a message. Hosts may repeat, which only
    // allows the same certificate again.
    for (auto url : {settings::api_base, settings::sign_in_api_domain, settings::website_url, settings::image_proxy_base})
        if (auto parsed = net::parse_url(url)) hosts.push_back(parsed->host);
    for (auto host : settings::sign_in_hosts) hosts.emplace_back(host);
    return hosts;
}

// Only the ".localhost" hosts go through the proxy; everything else goes its own way.
void use_proxy(WebKitWebContext* context, const std::string& proxy) {
    const std::string text = platform::read_state_file(net::kPublicSuffixList);
    const auto bypass = net::hosts_off_the_dev_route(text);
    if (text.empty())
        std::fprintf(stderr, "[shell] %s is missing: every host of the web views goes through the test service's proxy\n",
                     net::kPublicSuffixList);
    // WebKit wants a null-terminated array of C strings. These pointers borrow from `bypass`,
    // which must stay unchanged until the settings have been made from them.
    std::vector<const char*> direct;
    for (const auto& host : bypass) direct.push_back(host.c_str());
    direct.push_back(nullptr);
    auto* proxy_settings = webkit_network_proxy_settings_new(proxy.c_str(), direct.data());
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy_settings);
    // The data manager keeps its own copy of the settings, so this one can go.
    webkit_network_proxy_settings_free(proxy_settings);
}

void trust_certificate(WebKitWebContext* context, const std::string& file) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(file.c_str(), &error);
    // Without the certificate no exception is added, and the hosts stay under WebKit's normal
    // certificate checks.
    if (certificate == nullptr) {
        std::fprintf(stderr, "[shell] test service certificate not loaded: %s\n", error->message);
        g_error_free(error);
        return;
    }
    // An exception holds for this certificate on this one host, so other hosts and other
    // certificates are still checked as usual.
    for (const auto& host : page_hosts())
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    g_object_unref(certificate);
}

}  // namespace

void route_web_views_to_dev_service(WebKitWebContext* context) {
    const auto& route = net::dev_service_route();
    if (!route) return;
    // The proxy and the exceptions are settings of the context, so they apply to every web view
    // that uses it.
    if (!route->proxy.empty()) use_proxy(context, route->proxy);
    if (!route->certificate_file.empty()) trust_certificate(context, route->certificate_file);
}

}  // namespace fl::shell::gtk
