// The drive's actions over the scripted bridge: which paths each sends, what it signals, and
// that a pull pass closes the item-by-item actions only.
#include "provider_fixture.hpp"

#include <nlohmann/json.hpp>

namespace fl::finder_extension {
namespace {

const std::string kRoot{fp::root_container_item_identifier};
const std::string kPrefix = "com.ferrylane.desktop.action.";

// Each test starts with a provider whose action routes all succeed, so a test scripts only the
// reply it wants to differ.
class ActionsTest : public testing::ScriptedProvider {
protected:
    std::shared_ptr<Provider> provider;
    void SetUp() override {
        ScriptedProvider::SetUp();
        provider = without_poll_loop();
        for (const char* route : {"/v1/caption-send", "/v1/share", "/v1/assign-source", "/v1/watch-notifications"})
            server.json(route, 200, R"({"ok":true})");
        server.json("/v1/policy", 200, R"({"download":[],"evict":[]})");
        server.json("/v1/pending", 200, R"({"paths":[],"anchor":1})");
    }
    // Performs one action to its end and returns its error, or nothing on success. The answered
    // flag tells success from a completion handler that was not called, as both leave outcome
    // empty.
    std::optional<fp::Error> act(const std::string& action, std::vector<fp::ItemIdentifier> items) {
        std::optional<fp::Error> outcome;
        bool answered = false;
        provider->perform_action(kPrefix + action, std::move(items), [&](std::optional<fp::Error> error) {
            outcome = std::move(error);
            answered = true;
        });
        // The handler writes to locals of this function, so it has to run before the return.
        tasks.run_pending();
        EXPECT_TRUE(answered) << action;
        return outcome;
    }
    // Counts pull passes by their requests to the pending route.
    long passes() const { return std::ranges::count(server.targets(), std::string{"/v1/pending"}); }
};

// The cases share one server and one provider, so each is judged by what it added to the recorded
// bodies, signals and passes.
TEST_F(ActionsTest, WhatEachActionSendsAndSignals) {
    // The bodies are those expected on route alone, in order; signals lists the signalled
    // identifiers, with repeats.
    struct Case {
        std::string action;
        std::vector<fp::ItemIdentifier> items;
        std::string route;
        std::vector<std::string> bodies;
        std::vector<std::string> signals;
        long passes;
    };
    // Three items with one repeated give two paths in a single caption request, and both the root
    // and the working set are sent as /Storage. The offline action sends one request per folder
    // and signals the root for each, yet ends in one pass. An unknown action sends nothing to the
    // route checked here but still signals the item's parent folder and runs a pass.
    const Case cases[] = {
        {"caption-send", {"/Storage/A/1.jpg", kRoot, "/Storage/A/1.jpg"}, "/v1/caption-send",
         {R"({"paths":["/Storage/A/1.jpg","/Storage"]})"}, {}, 0},
        {"caption-send", {std::string{fp::working_set_item_identifier}}, "/v1/caption-send", {R"({"paths":["/Storage"]})"}, {}, 0},
        {"share", {kRoot}, "/v1/share", {R"({"path":"/Storage"})"}, {}, 0},
        {"sync-caption-source", {"/Storage/Jobs"}, "/v1/assign-source", {R"({"path":"/Storage/Jobs","role":"both"})"}, {kRoot}, 1},
        {"unwatch", {"/Storage/Jobs"}, "/v1/policy", {R"({"path":"/Storage/Jobs","policy":"lazy"})"}, {"/Storage/Jobs", kRoot}, 1},
        {"offline", {"/Storage/A", "/Storage/B"}, "/v1/watch-notifications",
         {R"({"path":"/Storage/A"})", R"({"path":"/Storage/B"})"}, {kRoot, kRoot}, 1},
        {"something-new", {"/Storage/A/1.jpg"}, "/v1/share", {}, {"/Storage/A"}, 1},
    };
    for (const auto& c : cases) {
        const auto bodies_before = server.bodies_to(c.route).size();
        const auto signals_before = signalled().size();
        const auto passes_before = passes();
        EXPECT_FALSE(act(c.action, c.items)) << c.action;
        auto bodies = server.bodies_to(c.route);
        // Drops what earlier cases sent, leaving this case's requests.
        bodies.erase(bodies.begin(), bodies.begin() + static_cast<std::ptrdiff_t>(bodies_before));
        EXPECT_EQ(bodies, c.bodies) << c.action;
        auto signals = signalled();
        signals.erase(signals.begin(), signals.begin() + static_cast<std::ptrdiff_t>(signals_before));
        EXPECT_EQ(signals, c.signals) << c.action;
        EXPECT_EQ(passes() - passes_before, c.passes) << c.action;
    }
}

TEST_F(ActionsTest, ShareNeedsExactlyOneItemAndAFailureEndsTheAction) {
    const auto two = act("share", {"/Storage/A", "/Storage/B"});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->description, "Choose one folder to share.");
    // The refusal comes before any request is made.
    EXPECT_TRUE(server.bodies_to("/v1/share").empty());

    // Replaces the success reply from SetUp; the error text of the body is expected to become the
    // description of the action's error.
    server.json("/v1/watch-notifications", 400, R"({"error":"Choose a folder.","code":"bad_request"})");
    const auto refused = act("offline", {"/Storage/A", "/Storage/B"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description, "Choose a folder.");
    EXPECT_EQ(server.bodies_to("/v1/watch-notifications").size(), 1u);  // the second never went
    // Neither failed action may signal a folder or start a pass.
    EXPECT_TRUE(signalled().empty());
    EXPECT_EQ(passes(), 0);
}

}  // namespace
}  // namespace fl::finder_extension
