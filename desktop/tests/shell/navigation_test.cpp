// Where pages may take their windows, and what the app's pages may load from.
#include "shell/navigation.hpp"
#include "shell/page_protocol.hpp"

#include <gtest/gtest.h>

namespace fl::shell {
namespace {

// The two policies differ in what they do with https: AppOnly hands such an address to the outside
// opener, while HttpsOnly loads it in the window. The app's own address is loaded under AppOnly
// and refused under HttpsOnly.
TEST(NavigationPolicy, AppWindowsStayOnTheAppAndThePopupOnHttps) {
    using enum NavigationDecision;
    // Several rows guard against loose matching: the scheme is recognised in any letter case,
    // app.evil is not the host app, and about:blank may carry a fragment while about:config is
    // still refused.
    const struct {
        NavigationPolicy policy;
        const char* url;
        NavigationDecision expected;
    } cases[] = {
        {NavigationPolicy::AppOnly, "ferrylane://app/index.html", Load},
        {NavigationPolicy::AppOnly, "ferrylane://app/index.html#/settings", Load},
        {NavigationPolicy::AppOnly, "https://ferrylane.localhost/profile", OpenOutside},
        {NavigationPolicy::AppOnly, "HTTPS://evil.example/", OpenOutside},  // the opener's rules refuse it
        {NavigationPolicy::AppOnly, "file:///home/me/photo.jpg", Refuse},   // a dropped file
        {NavigationPolicy::AppOnly, "http://127.0.0.1:9/remote.html", Refuse},
        {NavigationPolicy::AppOnly, "data:text/html,<p>x</p>", Refuse},
        {NavigationPolicy::AppOnly, "about:blank", Refuse},
        {NavigationPolicy::AppOnly, "ferrylane://app.evil/index.html", Refuse},
        {NavigationPolicy::AppOnly, "javascript:alert(1)", Refuse},
        {NavigationPolicy::HttpsOnly, "https://signin.localhost/auth-provider/login", Load},
        {NavigationPolicy::HttpsOnly, "about:blank", Load},
        {NavigationPolicy::HttpsOnly, "about:blank#%7B%7D", Load},
        {NavigationPolicy::HttpsOnly, "http://signin.localhost/", Refuse},
        {NavigationPolicy::HttpsOnly, "file:///etc/passwd", Refuse},
        {NavigationPolicy::HttpsOnly, "ferrylane://app/index.html", Refuse},
        {NavigationPolicy::HttpsOnly, "about:config", Refuse},
        {NavigationPolicy::HttpsOnly, "blob:https://signin.localhost/1", Refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.policy, c.url), c.expected) << c.url;
}

TEST(ContentSecurityPolicy, NamesItsHostsInsteadOfAnyHttpsHost) {
    const std::string policy = content_security_policy();
    // A bare https: source would admit any https host. It can end a directive or stand before
    // another source, so both the semicolon and the space are searched for; a full host address
    // contains neither form.
    EXPECT_EQ(policy.find("https:;"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("https: "), std::string::npos) << policy;
    // Matching from the directive's name to its closing semicolon pins the whole source list, so
    // an added host fails as surely as a missing one.
    EXPECT_NE(policy.find("font-src 'self' data: https://fonts.gstatic.com;"), std::string::npos) << policy;
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' https://fonts.googleapis.com;"), std::string::npos) << policy;
    // The image proxy's thumbnails are plain images of the viewer and the caption review.
    EXPECT_NE(policy.find("img-src 'self' data: blob: https://img.logo.localhost https://img.ferrylane.localhost;"), std::string::npos) << policy;
}

}  // namespace
}  // namespace fl::shell
