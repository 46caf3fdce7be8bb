// One pass over the pending reply: what is signalled, acknowledged and requested, how often the
// working set is signalled, and how many download requests run at once.
#include "provider_fixture.hpp"

#include <nlohmann/json.hpp>

namespace fl::finder_extension {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
// Plays single passes of pullPending over canned replies and reads what the provider then signals,
// acknowledges and requests. The fixture has already ended the provider's own poll loop, so every
// pass is one a test started. The fake clock keeps its time between the passes of a test, which
// matters because the working set signal is limited by time.
const std::string kRoot{fp::root_container_item_identifier};
const std::string kWorkingSet{fp::working_set_item_identifier};

class PullPassTest : public testing::ScriptedProvider {
protected:
    std::shared_ptr<Provider> provider;
    // The base SetUp must come first: it installs the manager backend that the provider signals as
    // soon as it is created.
    void SetUp() override {
        ScriptedProvider::SetUp();
        provider = without_poll_loop();
        server.json("/v1/pending/ack", 200, R"({"ok":true})");
    }
    // Runs one pass over reply; whether it ended by the time the tasks had run.
    bool pass(const json& reply) {
        // Replaces the reply of the pass before. The callback writes to a local, so this helper
        // suits only passes that finish within run_pending; held downloads need a flag of their
        // own.
        server.json("/v1/pending", 200, reply.dump());
        bool ended = false;
        provider->pullPending([&] { ended = true; });
        tasks.run_pending();
        return ended;
    }
    std::vector<std::string> acks() const { return server.bodies_to("/v1/pending/ack"); }
};

// Absent lists and empty ones mean the same.
TEST_F(PullPassTest, NothingToDoSignalsNothing) {
    EXPECT_TRUE(pass({{"paths", json::array()}, {"anchor", 3}}));
    EXPECT_TRUE(pass({{"paths", json::array()}, {"anchor", 3}, {"refresh", json::array()}, {"uploaded", json::array()}}));
    EXPECT_TRUE(signalled().empty());
    server.json("/v1/pending", 503, R"({"error":"x","code":"unreachable"})");
    bool ended = false;
    provider->pullPending([&] { ended = true; });
    // Checked without running the tasks: a refused request ends the pass inside the call, and the
    // callback still comes.
    EXPECT_TRUE(ended);
    EXPECT_TRUE(signalled().empty());
}

TEST_F(PullPassTest, RefreshUploadedAndParentsAreSignalledInTheirOrder) {
    EXPECT_TRUE(pass({{"paths", json::array()},
                      {"anchor", 3},
                      {"refresh", {"/Storage", "/Storage/Jobs"}},
                      {"uploaded", {"/Storage/u1.jpg", "/Storage/Jobs/u2.jpg", "/Storage/u3.jpg"}}}));
    // The working set goes first, then the refreshed folders, then the uploaded items, with
    // "/Storage" turned into the root identifier.
    EXPECT_EQ(signalled(), (std::vector<std::string>{kWorkingSet, kRoot, "/Storage/Jobs", "/Storage/u1.jpg",
                                                     "/Storage/Jobs/u2.jpg", "/Storage/u3.jpg"}));
    // Only the uploaded paths are acknowledged, all in one request.
    EXPECT_EQ(acks(), std::vector<std::string>{R"({"paths":["/Storage/u1.jpg","/Storage/Jobs/u2.jpg","/Storage/u3.jpg"]})"});

    // Without this wait the working set would still be held back, and the first signal checked
    // below would be a parent.
    tasks.advance(2s);
    const auto before = signalled().size();
    EXPECT_TRUE(pass({{"paths", {"/Storage/A/1.jpg", "/Storage/A/2.jpg", "/Storage/3.jpg"}}, {"anchor", 3}}));
    auto after = signalled();
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
    // The working set, each parent once (then each request signals its own parent again).
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[0], kWorkingSet);
    std::vector<std::string> parents{after[1], after[2]};
    // The order of the parents is left open, so they are sorted before comparing; the two files in
    // "/Storage/A" count as one parent.
    std::ranges::sort(parents);
    EXPECT_EQ(parents, (std::vector<std::string>{"/Storage/A", kRoot}));
    EXPECT_EQ(requested(), 3u);
}

// The passes fall at 0, 0.5 and 2 s: the second is held back, while the third, exactly two seconds
// after the first signal, goes through.
TEST_F(PullPassTest, TheWorkingSetIsSignalledAtMostEveryTwoSeconds) {
    const json changed{{"paths", json::array()}, {"anchor", 3}, {"refresh", {"/Storage/Jobs"}}};
    const auto working_sets = [&] { return std::ranges::count(signalled(), kWorkingSet); };
    pass(changed);
    tasks.advance(500ms);
    pass(changed);
    EXPECT_EQ(working_sets(), 1);
    tasks.advance(1500ms);
    pass(changed);
    EXPECT_EQ(working_sets(), 2);
}

TEST_F(PullPassTest, DownloadRequestsRunAtMostTheSlotLimitAtOnce) {
    struct Case {
        std::optional<int> slots;
        std::size_t at_once;
    };
    // The limit is 16 when the reply names none and is otherwise kept between 4 and 32, so 2 gives
    // 4 and 40 gives 32.
    for (const auto& c : {Case{std::nullopt, 16}, Case{2, 4}, Case{8, 8}, Case{32, 32}, Case{40, 32}}) {
        // A fresh backend for each case starts the request count at zero.
        manager = std::make_shared<fp::ScriptedManagerBackend>();
        fp::set_manager_backend(manager);
        json reply{{"paths", json::array()}, {"anchor", 3}};
        if (c.slots) reply["slots"] = *c.slots;
        for (int i = 0; i < 40; ++i) {
            reply["paths"].push_back("/Storage/Set" + std::to_string(*c.slots ? *c.slots : 0) + "/" + std::to_string(i) + ".jpg");
            // One held answer per path, so no request finishes until answer_held lets it go.
            manager->script(fp::ManagerOperation::RequestDownload, {fp::ReplyTiming::Held, {}, {}});
        }
        server.json("/v1/pending", 200, reply.dump());
        bool ended = false;
        provider->pullPending([&] { ended = true; });
        tasks.run_pending();
        // Nothing has been answered yet, so this is the number started together.
        EXPECT_EQ(requested(), c.at_once) << c.at_once;
        // Each answer lets the next request start, one by one, until all 40 have gone out.
        while (!ended && manager->answer_held() > 0) tasks.run_pending();
        // With a limit of 4, the remaining 36 requests follow as answers come in, and only then
        // does the pass end.
        EXPECT_TRUE(ended);
        EXPECT_EQ(requested(), 40u);
    }
}

}  // namespace
}  // namespace fl::finder_extension
