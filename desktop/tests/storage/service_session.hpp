#pragma once
// A signed-in session whose three endpoints are the test service, with a credential of its
// own (the app token and the storage API key), so that the scripted replies and journal
// entries of one test never meet another's.
#include "storage/storage_session.hpp"
#include "support/test_service.hpp"

#include <gtest/gtest.h>

namespace fl::storage {

class ServiceSessionTest : public ::testing::Test {
protected:
    const testing::TestService& service = testing::TestService::get();
    const std::string credential = testing::unique_name("cred");
    const std::string username = testing::unique_name("user");

    StorageSession session() const {
        StorageSession s;
        s.server_url = service.url(testing::kStorageHost);
        s.api_key = credential;
        s.app_token = credential;
        s.username = username;
        s.app_api_base = service.url(testing::kApiHost);
        s.plan_key = "basic";
        return s;
    }

    // Every request this test's credential made, oldest first.
    nlohmann::json journal() const { return service.journal(credential); }

    // A reply for this test's next request to the service web API at path (or for as many as
    // reply["times"] says).
    void script_service(std::string_view path, nlohmann::json reply) const {
        if (!reply.contains("times")) reply["times"] = 1;
        reply["credential"] = credential;
        reply["role"] = "service";
        reply["path"] = path;
        service.add_rule(reply);
    }
    // A reply for this test's next request to the storage server at /api/v2/user/ + endpoint.
    void script_storage(std::string_view endpoint, nlohmann::json reply) const {
        if (!reply.contains("times")) reply["times"] = 1;
        reply["credential"] = credential;
        reply["role"] = "storage";
        reply["path"] = "/api/v2/user/" + std::string{endpoint};
        service.add_rule(reply);
    }
};

}  // namespace fl::storage
