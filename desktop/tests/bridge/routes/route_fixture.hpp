/*
 * Runs each request as a curl call against a live bridge and hands back the status with the parsed
 * JSON. SetUp seeds an empty Storage, builds the signed-in state and then starts the bridge on
 * routes made from that state, so a test can change the state and see the effect in the next
 * reply. get and post send the state's token unless told not to. The other helpers script storage
 * listings and count journal entries, which shows whether a request reached storage at all.
 */
#pragma once
// The route table over a signed-in drive state on the test service, served by a real bridge
// on loopback, with curl as the extension.
#include "bridge/routes/bridge_router.hpp"
#include "bridge/test_bridge.hpp"
#include "finder/finder_fixture.hpp"
#include "storage/service_session.hpp"
#include "support/recording_windows.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace fl::bridge::testing {

struct RouteReply {
    int status = 0;
    nlohmann::json body;  // null when the body is not JSON
};

class RouteTest : public finder::testing::BasicFinderStateTest<storage::ServiceSessionTest> {
protected:
    void SetUp() override {
        service.seed_folder(credential, "/Storage");  // the account's Storage, empty
        // Must come before the bridge is made, because the routes are built from the state that
        // this call sets up.
        rebuild({}, session(), windows);
        bridge = std::make_unique<TestBridge>(finder_bridge_routes(state));
    }
    // Stops the bridge while the state and the test service are still there for requests in
    // progress.
    void TearDown() override { bridge.reset(); }

    std::string bearer() const { return "Authorization: Bearer " + state->token; }

    RouteReply get(std::string_view target, bool with_token = true) const {
        std::vector<std::string> arguments;
        if (with_token) arguments = {"-H", bearer()};
        return parsed(curl(bridge->port(), target, std::move(arguments)));
    }
    RouteReply post(std::string_view target, const nlohmann::json& body = nlohmann::json::object(),
                    bool with_token = true) const {
        return post_text(target, body.dump(), with_token);
    }
    RouteReply post_text(std::string_view target, std::string body, bool with_token = true) const {
        // With "@-" curl reads the body from standard input and, as binary data, sends it byte for
        // byte. Broken JSON therefore arrives exactly as the test wrote it.
        std::vector<std::string> arguments = {"-H", "Content-Type: application/json", "--data-binary", "@-"};
        if (with_token) arguments.insert(arguments.end(), {"-H", bearer()});
        return parsed(curl(bridge->port(), target, std::move(arguments), std::move(body)));
    }
    RouteReply request(std::string_view method, std::string_view target) const {
        return parsed(curl(bridge->port(), target, {"-X", std::string{method}, "-H", bearer()}));
    }

    // Tests compare whole bodies with this, so an extra key in a reply fails them too.
    static nlohmann::json error_body(std::string_view code, std::string_view message) {
        return {{"code", code}, {"error", message}};
    }
    // The paths of an array of item records.
    static std::vector<std::string> paths(const nlohmann::json& records) {
        std::vector<std::string> found;
        for (const auto& record : records) found.push_back(record.at("path").get<std::string>());
        return found;
    }
    void script_listing(std::string_view path, nlohmann::json listing) const {
        service.script_listing(credential, path, std::move(listing));
    }
    std::size_t requests_to(std::string_view role) const {
        std::size_t count = 0;
        // Entries without a role read as an empty string and do not match a named role.
        for (const auto& entry : journal()) count += entry.value("role", "") == role ? 1u : 0u;
        return count;
    }

    std::shared_ptr<fl::testing::RecordingWindows> windows = std::make_shared<fl::testing::RecordingWindows>();
    std::unique_ptr<TestBridge> bridge;

private:
    static RouteReply parsed(const CurlReply& reply) {
        // Exceptions are off, so a body that is not JSON gives a discarded value and the test can
        // still check the status.
        return {reply.status, nlohmann::json::parse(reply.body, nullptr, false, true)};
    }
};

}  // namespace fl::bridge::testing
