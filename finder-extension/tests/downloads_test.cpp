// Download requests on a virtual clock: which offers of a path reach the system, when a claim
// is released, and the gate that resumes its waiter once; then the content fetch and its
// presence reports over the scripted bridge.
#include "platform/state_file.hpp"
#include "provider_fixture.hpp"

#include <nlohmann/json.hpp>

#include <latch>
#include <thread>

namespace fl::finder_extension {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
const std::string kPath = "/Storage/A/1.jpg";

// Drives the provider without its poll loop, so that the requests counted here are the ones the
// test offers itself.
class DownloadRequestTest : public testing::ScriptedProvider {
protected:
    std::shared_ptr<Provider> provider;
    void SetUp() override {
        ScriptedProvider::SetUp();
        provider = without_poll_loop();
    }
    // Offers the path once; whether the request has ended by the time the tasks have run.
    std::shared_ptr<bool> offer() {
        // With a held reply the callback runs long after this function has returned, so the flag
        // is shared with it and does not live on the stack.
        auto ended = std::make_shared<bool>(false);
        provider->requestFile(kPath, [ended] { *ended = true; });
        tasks.run_pending();
        return ended;
    }
    // Whether a new request could claim the path, which leaves it unclaimed again.
    bool claimable() {
        // A successful claim is real and has to be given back. After a failed one the claim
        // belongs to somebody else, and finishing it here would release a request that is still
        // waiting.
        if (!provider->claimDownload(kPath)) return false;
        provider->finishDownload(kPath);
        return true;
    }
};

// The path is accepted at 0 s, skipped at 30 s and 59 s, and requested again at 60 s. The skipped
// offers do not restart the wait: had the one at 30 s done so, the offer at 60 s would be skipped
// too.
TEST_F(DownloadRequestTest, AnAcceptedRequestNeverFetchedIsSkippedFor60Seconds) {
    const auto first = offer();
    EXPECT_TRUE(*first);  // the system answered at once: the claim goes
    EXPECT_EQ(requested(), 1u);
    // The signal names the folder that holds the file, not the file itself.
    EXPECT_EQ(signalled(), std::vector<std::string>{"/Storage/A"});
    EXPECT_TRUE(claimable());
    tasks.advance(30s);
    EXPECT_TRUE(*offer());
    tasks.advance(29s);
    offer();
    EXPECT_EQ(requested(), 1u);  // 59 s: still awaited
    tasks.advance(1s);
    offer();
    EXPECT_EQ(requested(), 2u);  // 60 s is no longer less than 60 s
}

// Two separate reasons keep an offer from the system: a fetch that is writing the path, and an
// earlier request that has not been answered. In both cases the new offer still ends at once, so
// its caller is not left waiting.
TEST_F(DownloadRequestTest, ARunningFetchOrAWaitingClaimKeepsThePathFromTheSystem) {
    provider->noteDownloadWriting(kPath);
    EXPECT_TRUE(*offer());
    EXPECT_EQ(requested(), 0u);
    // Ends the first case. Without it the running fetch would also block the offers below, and the
    // claim would not be what is tested.
    provider->noteDownloadFinished(kPath);

    // The reply stays open until answer_held(), which keeps the claim taken for as long as the
    // test needs.
    manager->script(fp::ManagerOperation::RequestDownload, {fp::ReplyTiming::Held, {}, {}});
    const auto waiting = offer();
    EXPECT_FALSE(*waiting);
    EXPECT_TRUE(*offer());  // the duplicate ends at once
    EXPECT_EQ(requested(), 1u);
    EXPECT_FALSE(claimable());
    manager->answer_held();
    EXPECT_TRUE(*waiting);
    EXPECT_TRUE(claimable());
}

// Rejected at 0 s, skipped at 1 s, requested again at 1 + 2 = 3 s. The time runs from the request
// itself, so the skipped offer at 1 s does not push it back.
TEST_F(DownloadRequestTest, ARejectionIsGuardedFor3SecondsFromTheRequest) {
    manager->script(fp::ManagerOperation::RequestDownload, {fp::ReplyTiming::AtOnce, {}, fp::Error::make(fp::cocoa_error_domain, 4101)});
    EXPECT_TRUE(*offer());
    tasks.advance(1s);
    EXPECT_TRUE(*offer());
    EXPECT_EQ(requested(), 1u);
    EXPECT_TRUE(claimable());  // the guard released its claim
    tasks.advance(2s);
    offer();
    EXPECT_EQ(requested(), 2u);
}

// The system does not answer, so at 60 s the gate opens by itself, the caller's callback runs and
// the claim is released. At 59 s both are still held.
TEST_F(DownloadRequestTest, AnUnansweredRequestOpensItsGateAfter60Seconds) {
    manager->script(fp::ManagerOperation::RequestDownload, {fp::ReplyTiming::Held, {}, {}});
    const auto ended = offer();
    tasks.advance(59s);
    EXPECT_FALSE(*ended);
    EXPECT_FALSE(claimable());
    tasks.advance(1s);
    EXPECT_TRUE(*ended);
    EXPECT_TRUE(claimable());
    manager->answer_held();  // a late answer changes nothing
    EXPECT_TRUE(claimable());
}

// The offer ends at once and nothing is sent. It then falls under the 3 s guard of a rejection and
// not under the 60 s wait of an accepted request, which is why 3 s are enough here.
TEST_F(DownloadRequestTest, WithoutAManagerTheRequestCountsAsRejected) {
    manager->set_has_manager(false);
    EXPECT_TRUE(*offer());
    EXPECT_EQ(requested(), 0u);
    manager->set_has_manager(true);
    tasks.advance(3s);
    offer();  // not awaited any more, and past the guard
    EXPECT_EQ(requested(), 1u);
}

// The second reservation at 0 s is refused. At exactly 1800 s the path is free again, and
// reserving another path just before does not change that.
TEST_F(DownloadRequestTest, ReservationsRememberAPathForLessThan1800Seconds) {
    EXPECT_TRUE(provider->reserveDownloadRequest(kPath));
    EXPECT_FALSE(provider->reserveDownloadRequest(kPath));
    tasks.advance(1800s);
    EXPECT_TRUE(provider->reserveDownloadRequest("/Storage/other.jpg"));
    EXPECT_TRUE(provider->reserveDownloadRequest(kPath));
}

// Arm and two finishes from three threads in every order: one resume, never two.
TEST(DownloadGate, ResumesItsWaiterOnceWhateverComesFirst) {
    // Which thread comes first is left to chance, so many rounds with a new gate each are needed
    // to meet the different orders, including a finish before the gate is armed.
    for (int round = 0; round < 300; ++round) {
        DownloadGate gate;
        std::atomic<int> resumed{0};
        // Holds the threads back until all three exist. Otherwise the first could be done before
        // the last has started.
        std::latch go{1};
        std::vector<std::jthread> threads;
        threads.emplace_back([&] { go.wait(); gate.arm([&] { ++resumed; }); });
        threads.emplace_back([&] { go.wait(); gate.finish(); });
        threads.emplace_back([&] { go.wait(); gate.finish(); });
        go.count_down();
        // Destroying the jthreads joins them, so the count is final when it is read and no thread
        // still refers to this round's gate.
        threads.clear();
        ASSERT_EQ(resumed.load(), 1) << round;
    }
}

// Runs whole fetches over the scripted bridge. The completion callback leaves its three results in
// the members, where the tests read them after fetch() returns.
class ContentFetchTest : public testing::ScriptedProvider {
protected:
    std::shared_ptr<Provider> provider;
    std::optional<std::filesystem::path> file;
    std::shared_ptr<const fp::Item> item;
    std::optional<fp::Error> error;

    void SetUp() override {
        ScriptedProvider::SetUp();
        provider = without_poll_loop();
        server.json("/v1/item", 200, testing::record(kPath).dump());
        server.json("/v1/presence", 200, R"({"ok":true})");
        server.json("/v1/pending/ack", 200, R"({"ok":true})");
    }
    // Cancelling happens before the pending tasks are run, so the fetch meets the cancellation at
    // its start and not halfway through a transfer.
    void fetch(bool cancel = false) {
        auto progress = provider->fetch_contents(kPath, std::nullopt, [this](auto f, auto i, auto e) {
            file = std::move(f);
            item = std::move(i);
            error = std::move(e);
        });
        if (cancel) progress->cancel();
        tasks.run_pending();
    }
    std::vector<std::string> presences() const { return server.bodies_to("/v1/presence"); }
};

// The five bytes arrive in a file that now belongs to the receiver, so the test deletes it. The
// acknowledgement is the last body sent, after both presence reports, so the path is acknowledged
// only once it is reported as downloaded.
TEST_F(ContentFetchTest, ReportsDownloadingThenDownloadedAndAcknowledgesThePath) {
    server.script("/v1/download", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    fetch();
    ASSERT_TRUE(file) << (error ? error->description : "");
    EXPECT_EQ(platform::read_state_file(*file), "hello");
    std::filesystem::remove(*file);
    EXPECT_EQ(item->item_identifier(), kPath);
    EXPECT_EQ(presences(),
              (std::vector<std::string>{R"({"path":"/Storage/A/1.jpg","state":"downloading","version":"1"})",
                                        R"({"path":"/Storage/A/1.jpg","state":"downloaded","version":"1"})"}));
    EXPECT_EQ(server.bodies().back(), R"({"paths":["/Storage/A/1.jpg"]})");
    EXPECT_EQ(signalled(), std::vector<std::string>{"/Storage/A"});
    EXPECT_FALSE(provider->downloadStillRunning(kPath));
}

// The path was reported as downloading, so a failure has to take that back: the last report says
// online with an empty version. The error keeps the server's meaning, not_found as -1005, and no
// folder is signalled.
TEST_F(ContentFetchTest, AFailedDownloadGoesBackOnlineWithTheMappedError) {
    server.json("/v1/download", 404, R"({"error":"That item is no longer in Storage.","code":"not_found"})");
    fetch();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1005);
    EXPECT_FALSE(file);
    EXPECT_EQ(presences().back(), R"({"path":"/Storage/A/1.jpg","state":"online","version":""})");
    EXPECT_TRUE(signalled().empty());
}

TEST_F(ContentFetchTest, ACancelledFetchLeavesNoRecordBehind) {
    // Leaves a record of an accepted request first, so the last check shows that a cancelled fetch
    // clears this one as well as its own.
    provider->noteDownloadRequested(kPath);
    fetch(true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 3072);
    // Other requests may have gone out, but the item lookup must not be the last one.
    EXPECT_TRUE(server.targets().empty() || server.targets().back() != "/v1/item?path=%2FStorage%2FA%2F1.jpg");
    EXPECT_FALSE(provider->downloadStillRunning(kPath));
}

}  // namespace
}  // namespace fl::finder_extension
