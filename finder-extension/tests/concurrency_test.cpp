// The enumerator's and provider's tasks on a real pool, many at once over one bridge client and
// one container: every request finishes exactly once, and the known children stay consistent.
// Built again under ThreadSanitizer, where an unlocked known-item set would be reported.
#include "canned_bridge.hpp"
#include "fileprovider/scripted_manager.hpp"
#include "record_fixture.hpp"
#include "provider.hpp"
#include "recording_observers.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace fl::finder_extension {
namespace {

using testing::record;
using testing::write_connection;
using namespace std::chrono_literals;
using nlohmann::json;


// Polls finished() every millisecond until no observer is left unfinished. It returns void because
// gtest's ASSERT macros need that, and a timeout leaves only this helper, so the calling test goes
// on to its own checks.
template <class Observer>
void wait_all(const std::vector<std::shared_ptr<Observer>>& observers) {
    // One deadline covers the whole list: all observers together get 30 s, not 30 s each.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::ranges::any_of(observers, [](const auto& o) { return !o->finished(); })) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(1ms);
    }
}

// A scripted server, its connection file and a pool of eight.
struct ConcurrentTasks : ::testing::Test {
    // Members are built from top to bottom and destroyed in reverse. The file path needs the
    // folder, the setup needs the path, and the pool goes away before the server and the folder
    // that its tasks use.
    fl::testing::TempFolder folder{"fl-concurrent-"};
    testing::CannedBridge server;
    std::filesystem::path file = folder.path() / "connection.json";
    AsioTasks tasks{8};
    FinderBridgeSetup setup{&platform::system_clock(), {file}, [](const std::string&) {}};

    // The port is known only once the server member exists, and the file has to be in place before
    // the bridge's first request reads it.
    void SetUp() override { write_connection(file, server.port()); }
};

// Two enumerators share one folder and one bridge while 40 change reports and 40 listings run. The
// replies pull against each other: the listing holds a and b, while the change report deletes a
// and adds n. The replies are fixed, so the closing line of each observer is the same in whatever
// order the tasks run.
TEST_F(ConcurrentTasks, ListingsAndChangesOfOneFolderAtOnce) {
    server.json("/v1/interest", 200, R"({"ok":true})");
    server.json("/v1/list", 200, json{{"items", {record("/Storage/c/a"), record("/Storage/c/b")}}}.dump());
    server.json("/v1/changes", 200,
                json{{"expired", false}, {"anchor", 9}, {"more", false}, {"updated", {record("/Storage/c/n")}},
                     {"deleted", {"/Storage/c/a"}}}
                    .dump());
    auto bridge = std::make_shared<FinderBridge>(setup);
    FerryLaneEnumerator first{"/Storage/c", bridge, tasks};
    FerryLaneEnumerator second{"/Storage/c", bridge, tasks};
    std::vector<std::shared_ptr<testing::RecordingChanges>> changes;
    std::vector<std::shared_ptr<testing::RecordingEnumeration>> listings;
    // Even rounds use the first enumerator and odd rounds the second, so each gets 20 change
    // requests and 20 listings, mixed with the other's.
    for (int i = 0; i < 40; ++i) {
        auto& enumerator = i % 2 == 0 ? first : second;
        changes.push_back(std::make_shared<testing::RecordingChanges>());
        enumerator.enumerate_changes(changes.back(), {"1"});
        listings.push_back(std::make_shared<testing::RecordingEnumeration>());
        enumerator.enumerate_items(listings.back(), {});
    }
    // The observers are filled from pool threads, so their lines are read only after all have
    // finished. The enumerators are invalidated later still, when no request is open.
    wait_all(changes);
    wait_all(listings);
    // The 9 is the anchor of the scripted reply. Its "more" is false, so nothing follows the
    // number.
    for (const auto& observer : changes) EXPECT_EQ(observer->lines().back(), "finish 9");
    for (const auto& observer : listings) EXPECT_EQ(observer->lines().back(), "finish");
    first.invalidate();
    second.invalidate();
}

TEST_F(ConcurrentTasks, LookupsAndTheProbeAtOnce) {
    server.json("/v1/anchor", 200, R"({"anchor":1})");
    server.json("/v1/item", 200, record("/Storage/x").dump());
    auto provider = Provider::create({"d", "D"}, {&tasks, setup});
    // The callbacks run on pool threads and hold this counter by reference, so it must be atomic
    // and the test has to stay in this scope until they have answered.
    std::atomic<int> answered{0};
    for (int i = 0; i < 40; ++i)
        provider->item_for_identifier("/Storage/x", [&](std::shared_ptr<const fp::Item> item, std::optional<fp::Error>) {
            EXPECT_TRUE(item);
            ++answered;
        });
    // Running out of time only ends the loop. The count check below then reports how many answers
    // came.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (answered.load() < 40 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(answered.load(), 40);
    provider->invalidate();
}

// Passes, download requests answered late from another thread, and content fetches of the same
// paths at once: every request and every fetch ends once, and no record is left behind.
TEST_F(ConcurrentTasks, OverlappingPassesRequestsAndFetches) {
    // The backend is set for the whole process and has to be in place before the provider starts
    // making requests.
    auto manager = std::make_shared<fp::ScriptedManagerBackend>();
    fp::set_manager_backend(manager);
    json paths = json::array();
    // Twelve entries name only six paths, because i % 6 gives 0.jpg for both i = 0 and i = 6. Each
    // path is therefore offered twice in one pass. The late answers take 0, 1 or 2 ms.
    for (int i = 0; i < 12; ++i) {
        paths.push_back("/Storage/P/" + std::to_string(i % 6) + ".jpg");
        manager->script(fp::ManagerOperation::RequestDownload, {fp::ReplyTiming::Late, std::chrono::milliseconds{i % 3}, {}});
    }
    server.json("/v1/pending", 200, json{{"paths", paths}, {"anchor", 1}, {"slots", 4}}.dump());
    server.json("/v1/pending/ack", 200, R"({"ok":true})");
    server.json("/v1/item", 200, record("/Storage/P/0.jpg").dump());
    server.json("/v1/presence", 200, R"({"ok":true})");
    // Every download is answered with 404, so each fetch must end with an error, which the
    // callback below expects.
    server.json("/v1/download", 404, R"({"error":"gone","code":"not_found"})");
    auto provider = Provider::create({"d", "D"}, {&tasks, setup});
    std::atomic<int> passes{0};
    std::atomic<int> fetched{0};
    // The fetches take 0.jpg to 3.jpg, which the passes also offer. 4.jpg and 5.jpg come from the
    // passes alone.
    for (int i = 0; i < 4; ++i) {
        provider->pullPending([&] { ++passes; });
        provider->fetch_contents("/Storage/P/" + std::to_string(i) + ".jpg", std::nullopt,
                                 [&](auto, auto, std::optional<fp::Error> error) {
                                     EXPECT_TRUE(error);
                                     ++fetched;
                                 });
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((passes.load() < 4 || fetched.load() < 4) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(passes.load(), 4);
    EXPECT_EQ(fetched.load(), 4);
    // A request keeps its claim on the path until it is answered, so the late answers must be in
    // before the claims are checked below.
    manager->wait_for_late_answers();
    provider->invalidate();
    // claimDownload succeeds only for a path nobody holds, so a success for each of the six shows
    // that the passes and fetches gave their claims back.
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/Storage/P/" + std::to_string(i) + ".jpg";
        EXPECT_TRUE(provider->claimDownload(path)) << path;
    }
    // Takes the scripted backend out again, so that a later test in the same process does not meet
    // it.
    fp::set_manager_backend(nullptr);
}

}  // namespace
}  // namespace fl::finder_extension
