#pragma once
// What the client tests against the test service share: the service, a credential of the test's
// own, and requests to the API host that carry it.
#include "net/http_client.hpp"
#include "support/test_service.hpp"

#include <gtest/gtest.h>

namespace fl::net {

class ServiceClientTest : public ::testing::Test {
protected:
    const testing::TestService& service = testing::TestService::get();
    const std::string credential = testing::unique_name("client");

    HttpRequest request(std::string method, std::string_view path) const {
        HttpRequest r{std::move(method), service.url(testing::kApiHost, path), {}, {}};
        r.add_header("Authorization", "Bearer " + credential);
        return r;
    }
};

}  // namespace fl::net
