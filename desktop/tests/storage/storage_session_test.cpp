// The storage session the web interface hands over: its server address is checked before any
// credential can go to it.
#include "storage/storage_session.hpp"

#include <gtest/gtest.h>

namespace fl::storage {
namespace {

TEST(StorageSessionRecord, TheServerAddressMustBeTheServices) {
    const struct {
        const char* server;
        std::string expected;  // the kept address, or the refusal
    } cases[] = {
        {"https://storage.ferrylane.localhost/", "https://storage.ferrylane.localhost"},
        {"http://storage.ferrylane.localhost", "Server URL must use HTTPS"},
        {"https://collector.evil.example", "Server URL host is not allowed"},
        {"https://127.0.0.1:8443", "Server URL host is not allowed"},
        {"https://user:pw@storage.ferrylane.localhost", "Server URL must not include a user name or password"},
        {"https://storage.ferrylane.localhost/?x=1", "Server URL must not include a query or fragment"},
    };
    for (const auto& c : cases) {
        const auto session = storage_session_from_json({{"serverUrl", c.server}, {"apiKey", "k"}});
        EXPECT_EQ(session ? session->server_url : session.error(), c.expected) << c.server;
    }
    const auto signed_out = storage_session_from_json(nlohmann::json::object());
    ASSERT_TRUE(signed_out);
    EXPECT_EQ(signed_out->server_url, "");
}

}  // namespace
}  // namespace fl::storage
