// Development builds send only the ".localhost" hosts through the test service's proxy: the web
// views get a bypass list, checked here with GLib's own resolver, the one WebKit uses for it.
#include "net/dev_service_route.hpp"
#include "platform/state_file.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>


namespace fl::net {
namespace {

// The first test turns the public suffix list into bypass entries, gives them to a GLib resolver
// with a fixed proxy, and looks up one URL per case. The second feeds a small list and checks the
// exact entries. This helper reduces a lookup to its first proxy; a failed lookup gives an empty
// string, which equals neither expected answer.
std::string resolved(GProxyResolver* resolver, const char* url) {
    gchar** proxies = g_proxy_resolver_lookup(resolver, url, nullptr, nullptr);
    std::string first = proxies && proxies[0] ? proxies[0] : "";
    g_strfreev(proxies);
    return first;
}

TEST(DevServiceRoute, OnlyLocalhostHostsGoThroughTheProxy) {
    const std::string list = platform::read_state_file(kPublicSuffixList);
    ASSERT_FALSE(list.empty()) << kPublicSuffixList;
    const auto bypass = hosts_off_the_dev_route(list);
    std::vector<const char*> hosts;
    for (const auto& host : bypass) hosts.push_back(host.c_str());
    // GLib reads the array up to a null pointer. The other pointers borrow from bypass, which must
    // stay alive and unchanged until the resolver is made.
    hosts.push_back(nullptr);
    GProxyResolver* resolver = g_simple_proxy_resolver_new("http://127.0.0.1:9", const_cast<gchar**>(hosts.data()));
    const std::pair<const char*, bool> cases[] = {
        {"https://signin.localhost/auth-provider/login", true},
        {"https://app.ferrylane.localhost/api", true},
        {"https://localhost/", true},
        {"https://fonts.googleapis.com/css2", false},
        {"https://accounts.google.com/o/oauth2", false},
        {"https://img.logo.dev/x.png", false},
        {"https://example.co.uk/", false},
        {"https://127.0.0.1:8443/", false},
        {"https://[::1]:8443/", false},
        {"https://192.168.1.20/", false},
    };
    for (const auto& [url, proxied] : cases)
        EXPECT_EQ(resolved(resolver, url), proxied ? "http://127.0.0.1:9" : "direct://") << url;
    g_object_unref(resolver);
}

TEST(DevServiceRoute, BypassListReadsTopLevelDomains) {
    const auto bypass = hosts_off_the_dev_route("// comment\ncom\n*.ck\n!www.ck\nco.uk\nlocalhost.daplie.me\n\xE4\xB8\xAD\xE5\x9B\xBD\n");
    EXPECT_EQ(bypass, (std::vector<std::string>{"0.0.0.0/0", "::/0", "ck", "com", "me", "uk"}));
}

}  // namespace
}  // namespace fl::net
