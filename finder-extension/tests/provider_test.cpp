// The provider's common call shape, item lookup, enumerator factory and start-up probe, over a
// scripted loopback server and the scripted manager backend.
#include "provider_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace fl::finder_extension {
namespace {

using namespace std::chrono_literals;
// Runs a Provider step by step against a scripted bridge and reads the outcome from two sides: the
// requests the server received and the calls the manager backend recorded. Work the provider
// queues waits until a test calls run_pending or advance, so each test decides when an attempt
// happens. The server's answer must therefore be set before the step that asks for it.
const std::string kRoot{fp::root_container_item_identifier};

class ProviderTest : public testing::ScriptedProvider {
protected:
    // The error codes in the order they were signalled; each such call must carry an error, as it
    // is read without a check.
    std::vector<std::int64_t> resolved() const {
        std::vector<std::int64_t> codes;
        for (const auto& call : manager->calls_of(fp::ManagerOperation::SignalErrorResolved)) codes.push_back(call.error->code);
        return codes;
    }
    // Counts only requests that reached the server, so attempts made without a connection.json do
    // not show.
    long anchors() const {
        return std::ranges::count(server.targets(), std::string{"/v1/anchor"});
    }
};

// First without a connection.json, where the spent probe shows as one remaining timer, then
// against a server answering 503, where its attempts can be counted.
TEST_F(ProviderTest, TheProbeGivesUpAfterTwelveAttempts) {
    auto provider = make();
    EXPECT_EQ(resolved(), (std::vector<std::int64_t>{-1000, -1004}));
    tasks.run_pending();
    tasks.advance(10s);
    // Short steps let a timer set during one step come due in a later one. Together they cover 15
    // s, well beyond twelve attempts 500 ms apart.
    for (int i = 0; i < 30; ++i) tasks.advance(500ms);
    // Only the poll loop is left, and invalidate ends it.
    EXPECT_EQ(tasks.timers(), 1u);
    provider->invalidate();
    tasks.advance(500ms);
    EXPECT_EQ(tasks.timers(), 0u);
    // Both signals date from creation; a probe that never succeeds adds none.
    EXPECT_EQ(resolved().size(), 2u);
    announce();
    server.json("/v1/anchor", 503, R"({"error":"x","code":"unreachable"})");
    // Held in a variable because the probe does not go on without its provider.
    auto counted = make();
    tasks.run_pending();
    for (int i = 0; i < 30; ++i) tasks.advance(500ms);
    EXPECT_EQ(anchors(), 12);
}

TEST_F(ProviderTest, TheProbeSignalsAgainOnItsFirstSuccess) {
    announce();
    server.json("/v1/anchor", 503, R"({"error":"x","code":"unreachable"})");
    auto provider = make();
    tasks.run_pending();
    tasks.advance(500ms);
    EXPECT_EQ(anchors(), 2);
    server.json("/v1/anchor", 200, R"({"anchor":3})");
    tasks.advance(500ms);
    EXPECT_EQ(anchors(), 3);
    EXPECT_EQ(resolved(), (std::vector<std::int64_t>{-1000, -1004, -1000, -1004}));
    // The success ended the probe, so another 15 s bring no further anchor request.
    for (int i = 0; i < 30; ++i) tasks.advance(500ms);
    EXPECT_EQ(anchors(), 3);
}

TEST_F(ProviderTest, AProviderGoneBeforeItsProbeStartsIsNotProbed) {
    // With a connection in place a probe would reach the server and be counted, so the zero below
    // means that none ran.
    announce();
    make().reset();
    tasks.run_pending();
    EXPECT_EQ(anchors(), 0);
}

TEST_F(ProviderTest, LookupsAndTheCancelledShape) {
    announce();
    server.json("/v1/anchor", 200, R"({"anchor":3})");
    server.json("/v1/item", 200,
                R"({"path":"/Storage","name":"Storage","directory":true,"size":0,"mtime":"0","version":"",)"
                R"("policy":"lazy","presence":"online","pinned":false,"eager":false})");
    auto provider = make();
    tasks.run_pending();
    std::vector<std::string> answers;
    // Exactly one of item and error is expected; without an item the error is read unchecked.
    const auto remember = [&](std::shared_ptr<const fp::Item> item, std::optional<fp::Error> error) {
        answers.push_back(item ? item->item_identifier() : error->domain + " " + std::to_string(error->code) + " " + error->description);
    };
    const auto progress = provider->item_for_identifier(kRoot, remember);
    EXPECT_EQ(progress->total_unit_count(), 1);
    EXPECT_TRUE(answers.empty());  // answered from the task, not inside the call
    tasks.run_pending();
    EXPECT_EQ(answers, std::vector<std::string>{kRoot});
    EXPECT_EQ(server.targets().back(), "/v1/item?path=%2FStorage");

    const auto before = server.targets().size();
    // Cancelled before its task has run: the handler is still answered, with the cancelled error,
    // but no request goes out.
    provider->item_for_identifier("/Storage/a", remember)->cancel();
    tasks.run_pending();
    EXPECT_EQ(answers.back(), "NSCocoaErrorDomain 3072 The operation couldn’t be completed. (NSCocoaErrorDomain error 3072.)");
    EXPECT_EQ(server.targets().size(), before);

    // The code "not_found" selects error -1005, while the server's own sentence is kept as the
    // description.
    server.json("/v1/item", 404, R"({"error":"That item is no longer in Storage.","code":"not_found"})");
    provider->item_for_identifier("/Storage/gone", remember);
    tasks.run_pending();
    EXPECT_EQ(answers.back(), "NSFileProviderErrorDomain -1005 That item is no longer in Storage.");
}

TEST_F(ProviderTest, EnumeratorsOfTheContainers) {
    auto provider = make();
    const auto trash = provider->enumerator_for_container(std::string{fp::trash_container_item_identifier});
    ASSERT_FALSE(trash);
    EXPECT_TRUE(trash.error().is(fp::cocoa_error_domain, 3328));
    EXPECT_TRUE(provider->enumerator_for_container(std::string{fp::working_set_item_identifier}));
    EXPECT_TRUE(provider->enumerator_for_container(kRoot));
    provider->invalidate();
    // A second invalidate must be harmless.
    provider->invalidate();
}

}  // namespace
}  // namespace fl::finder_extension
