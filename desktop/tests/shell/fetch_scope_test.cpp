#include "config/compiled_config.hpp"
#include "shell/plugins/fetch_scope.hpp"

#include <gtest/gtest.h>

namespace fl::shell::plugins {
namespace {

// The scope the build compiles in (the development hosts end in .localhost).
const config::FetchScope& built_scope() {
    static const auto config = config::build_compiled_config({});
    return config.scopes.at(0);
}

struct Case {
    const char* url;
    bool allowed;
};

TEST(FetchScope, AdmitsExactlyTheConfiguredHosts) {
    const Case cases[] = {
        {"https://ferrylane.localhost/api/me", true},              // exact service domain
        {"http://ferrylane.localhost/api/me", false},              // plain http
        {"https://app.ferrylane.localhost/x?y=1#z", true},         // one label under "*."
        {"https://a.b.ferrylane.localhost/deep/path", true},       // two labels deep
        {"https://eu.ferrylane.localhost:8443/", true},            // any port
        {"https://memberstack.localhost/", false},                 // bare domains behind "*."
        {"https://memberstack-io.localhost/", false},
        {"https://gstatic.localhost/", false},
        {"https://dropbox.localhost/", false},
        {"https://api.memberstack.localhost/v1", true},
        {"https://fonts.gstatic.localhost/font.woff2", true},
        {"https://google.localhost/", true},                        // exact Google hosts only
        {"https://www.google.localhost/", true},
        {"https://accounts.google.localhost/o/oauth2", true},
        {"https://maps.google.localhost/", false},
        {"https://img.logo.localhost/acme.png", true},
        {"https://thumbs.logo.localhost/", false},
        {"https://sync.worker.localhost/job", true},
        {"https://evilferrylane.localhost/", false},                // suffix without the dot
        {"https://ferrylane.localhost.evil.example/", false},
        {"https://user@ferrylane.localhost/", false},               // user information
        {"https://user:secret@app.ferrylane.localhost/", false},
        {"https://:secret@app.ferrylane.localhost/", false},
        {"ftp://ferrylane.localhost/", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        auto checked = check_fetch_url(built_scope(), c.url);
        EXPECT_EQ(checked.has_value(), c.allowed) << c.url;
        if (!checked) {
            EXPECT_EQ(checked.error(), std::string("url not allowed on the configured scope: ") + c.url);
        }
    }
}

TEST(FetchScope, PatternForms) {
    const struct {
        const char* pattern;
        const char* host;
        bool admits;
    } cases[] = {
        {"https://example.test/**", "example.test", true},
        {"https://example.test/**", "www.example.test", false},
        {"https://*.example.test/**", "example.test", false},
        {"https://*.example.test/**", "a.example.test", true},
        {"https://*.example.test/**", "x.y.z.example.test", true},
        {"https://*.example.test/**", ".example.test", false},
        {"https://example.test/api/**", "example.test", false},  // only "/**" patterns
        {"http://example.test/**", "example.test", false},
        {"https://*/**", "anything", false},                     // no bare wildcard
        {"https://*.*.test/**", "a.b.test", false},
    };
    for (const auto& c : cases) EXPECT_EQ(pattern_admits(c.pattern, c.host), c.admits) << c.pattern << " " << c.host;
}

TEST(FetchScope, DenyListWins) {
    config::FetchScope scope{{"https://*.example.test/**"}, {"https://admin.example.test/**"}};
    EXPECT_TRUE(check_fetch_url(scope, "https://www.example.test/"));
    EXPECT_FALSE(check_fetch_url(scope, "https://admin.example.test/"));
}

}  // namespace
}  // namespace fl::shell::plugins
