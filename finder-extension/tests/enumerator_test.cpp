// The enumerator over a scripted loopback server, on manual tasks and a fake clock: listings,
// change reports, the expired-anchor relist, the anchor, and the interest heartbeat.
#include "canned_bridge.hpp"
#include "record_fixture.hpp"
#include "finder_enumerator.hpp"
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
using testing::RecordingChanges;
using testing::RecordingEnumeration;
using Lines = std::vector<std::string>;
const std::string kRoot{fp::root_container_item_identifier};
const std::string kWorkingSet{fp::working_set_item_identifier};
const std::string kTrash{fp::trash_container_item_identifier};

// Builds the body of a listing. The list starts as an explicit array because a default json value
// is null, and an empty folder would then be sent as "items": null.
std::string items(std::initializer_list<std::string> paths) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : paths) list.push_back(record(p));
    return nlohmann::json{{"items", list}}.dump();
}

// Nothing runs until a test calls run_pending() or moves the clock, so the order of requests and
// heartbeats is repeatable. The tasks are tied to the fake clock, which is therefore declared
// before them.
class EnumeratorTest : public ::testing::Test {
protected:
    fl::testing::TempFolder folder{"fl-enumerator-"};
    testing::CannedBridge server;
    platform::FakeClock clock;
    ManualTasks tasks{clock};
    std::shared_ptr<FinderBridge> bridge;
    // Each test its own containers, so remembered items of other tests stay out of the way.
    std::string base = "/Storage/" + std::string{::testing::UnitTest::GetInstance()->current_test_info()->name()};

    void SetUp() override {
        const auto file = folder.path() / "connection.json";
        write_connection(file, server.port());
        bridge = std::make_shared<FinderBridge>(FinderBridgeSetup{&clock, {file}, [](const std::string&) {}});
        // Enumerators of a folder send interest by themselves, so this route is answered in every
        // test, also where interest is not the subject.
        server.json("/v1/interest", 200, R"({"ok":true})");
    }
    // Runs all pending work before it returns, so the lines are complete, and a heartbeat that is
    // due goes out as well.
    Lines list(FerryLaneEnumerator& enumerator) {
        auto observer = std::make_shared<RecordingEnumeration>();
        enumerator.enumerate_items(observer, {});
        tasks.run_pending();
        return observer->lines();
    }
    Lines changes(FerryLaneEnumerator& enumerator, std::string anchor) {
        auto observer = std::make_shared<RecordingChanges>();
        enumerator.enumerate_changes(observer, {std::move(anchor)});
        tasks.run_pending();
        return observer->lines();
    }
    // Targets include their query, so a route is matched by its beginning: "/v1/list" also counts
    // "/v1/list?path=...".
    long calls(std::string_view route) const {
        const auto targets = server.targets();
        return std::ranges::count_if(targets, [&](const std::string& t) { return t.starts_with(route); });
    }
};

// An empty folder still reports an empty page before it finishes, while an empty working set only
// finishes. A working set that cannot be fetched looks the same as an empty one: the 503 gives
// "finish" and no error.
TEST_F(EnumeratorTest, ListingsByContainer) {
    server.json("/v1/list", 200, items({}));
    server.json("/v1/working-set", 200, items({}));
    FerryLaneEnumerator empty_folder{base, bridge, tasks};
    EXPECT_EQ(list(empty_folder), (Lines{"items []", "finish"}));
    FerryLaneEnumerator working_set{kWorkingSet, bridge, tasks};
    EXPECT_EQ(list(working_set), (Lines{"finish"}));
    server.json("/v1/working-set", 503, R"({"error":"x","code":"unreachable"})");
    EXPECT_EQ(list(working_set), (Lines{"finish"}));
    server.json("/v1/working-set", 200, items({"/Storage/k.jpg"}));
    EXPECT_EQ(list(working_set), (Lines{"items [/Storage/k.jpg]", "finish"}));

    // Taken after the requests of the other two enumerators, so any difference below comes from
    // the trash alone.
    const auto before = server.targets().size();
    FerryLaneEnumerator trash{kTrash, bridge, tasks};
    EXPECT_EQ(list(trash), (Lines{"finish"}));
    EXPECT_EQ(server.targets().size(), before);  // no listing, no heartbeat
    EXPECT_EQ(tasks.timers(), 1u);               // the folder's heartbeat and nothing more
}

// A record without its required fields spoils the whole listing, just as text that is not JSON
// does. A reply that promises 100 bytes and sends 8, or no reply at all, counts as a lost
// connection and not as a bad answer. Each failure gives one error line and no "finish".
TEST_F(EnumeratorTest, ListingFailuresAndUnreadableReplies) {
    struct Case {
        std::string bytes;
        std::string line;
    };
    // Works out Content-Length from the body, so these rows are complete replies and fail only by
    // status or contents.
    const auto http = [](int status, std::string body) {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    };
    const Case cases[] = {
        {http(404, R"({"error":"That folder is no longer in Storage.","code":"not_found"})"),
         "error NSFileProviderErrorDomain -1005 That folder is no longer in Storage."},
        {http(200, "not json"), "error NSCocoaErrorDomain 4101 Ferry Lane returned an unexpected response."},
        {http(200, R"({"items":[{"path":"/Storage/a"}]})"),
         "error NSCocoaErrorDomain 4101 Ferry Lane returned an unexpected response."},
        {http(500, "<html>"), "error NSCocoaErrorDomain 4101 Ferry Lane could not complete that Finder request."},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"items\"",
         "error NSFileProviderErrorDomain -1004 Open Ferry Lane Desktop and leave the Mac drive turned on."},
        {"", "error NSFileProviderErrorDomain -1004 Open Ferry Lane Desktop and leave the Mac drive turned on."},
    };
    for (const auto& c : cases) {
        server.script("/v1/list", c.bytes);
        // Makes each row read the connection file again, so that no row depends on what the one
        // before it did to the cached connection.
        bridge->forgetConnection();
        FerryLaneEnumerator enumerator{base, bridge, tasks};
        EXPECT_EQ(list(enumerator), (Lines{c.line})) << c.bytes;
    }
}

// Updates are reported before deletions, and "more" is passed on with the new anchor, so the
// system knows to ask again.
TEST_F(EnumeratorTest, ChangesReportUpdatesAndDeletions) {
    server.json("/v1/changes", 200,
                nlohmann::json{{"expired", false}, {"anchor", 1300}, {"more", true},
                               {"updated", {record(base + "/n")}}, {"deleted", {base + "/old"}}}
                    .dump());
    FerryLaneEnumerator enumerator{base, bridge, tasks};
    EXPECT_EQ(changes(enumerator, "1207"),
              (Lines{"updated [" + base + "/n]", "deleted [" + base + "/old]", "finish 1300 more"}));
    // An anchor that is not a plain number is sent as 0: empty, with trailing letters, negative,
    // or not even valid text. None of them makes the request fail.
    for (const auto* anchor : {"", "12a", "-1", "\xff"}) changes(enumerator, anchor);
    auto targets = server.targets();
    // Heartbeats are among the recorded targets too, so they are removed before the positions are
    // compared.
    std::erase_if(targets, [](const std::string& t) { return !t.starts_with("/v1/changes"); });
    const std::string query = "&folder=" + std::string{"%2FStorage%2F"} +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "&since=";
    // One request with the good anchor and four with the unusable ones.
    ASSERT_EQ(targets.size(), 5u);
    EXPECT_EQ(targets[0], "/v1/changes?" + query.substr(1) + "1207");
    for (std::size_t i = 1; i < targets.size(); ++i) EXPECT_EQ(targets[i], "/v1/changes?" + query.substr(1) + "0");

    // The root container is asked for by its real path, /Storage. The working set has no folder,
    // so the parameter is left out altogether.
    FerryLaneEnumerator root{kRoot, bridge, tasks};
    changes(root, "5");
    EXPECT_EQ(server.targets().back(), "/v1/changes?folder=%2FStorage&since=5");
    FerryLaneEnumerator working_set{kWorkingSet, bridge, tasks};
    changes(working_set, "5");
    EXPECT_EQ(server.targets().back(), "/v1/changes?since=5");
}

// The known children are A, B and C, and the new listing has A and D. B and C are missing from it,
// so they are deleted. From the answer's own list E is added, A is dropped because it is still
// listed, C is not named twice, and deep/F is no direct child of this folder.
TEST_F(EnumeratorTest, AnExpiredAnchorRelistsAndDiffsAgainstTheKnownChildren) {
    server.json("/v1/list", 200, items({base + "/A", base + "/B", base + "/C"}));
    {
        FerryLaneEnumerator first{base, bridge, tasks};
        list(first);
    }
    // A later enumerator of the same folder starts with what the first one reported.
    FerryLaneEnumerator enumerator{base, bridge, tasks};
    server.json("/v1/list", 200, items({base + "/A", base + "/D"}));
    server.json("/v1/changes", 200,
                nlohmann::json{{"expired", true}, {"anchor", 2400}, {"more", true}, {"updated", nlohmann::json::array()},
                               {"deleted", {base + "/E", base + "/A", base + "/C", base + "/deep/F"}}}
                    .dump());
    // Deletions come first here, unlike in an ordinary report. Every listed child is reported as
    // updated, also A, which was known before. The finish has no "more" although the reply says
    // so, since the relist already covers the whole folder.
    EXPECT_EQ(changes(enumerator, "3"), (Lines{"deleted [" + base + "/B," + base + "/C," + base + "/E]",
                                               "updated [" + base + "/A," + base + "/D]", "finish 2400"}));
    // The relist replaced the known children: B is no longer counted, C only as the answer names it.
    EXPECT_EQ(changes(enumerator, "3"), (Lines{"deleted [" + base + "/E," + base + "/C]", "updated [" + base + "/A," + base + "/D]",
                                               "finish 2400"}));

    // When the relist fails too, the system gets -1002, the error for an expired anchor, and not
    // the 503 behind it.
    server.json("/v1/list", 503, R"({"error":"x","code":"unreachable"})");
    // Marks where the new bodies begin, so the failure report searched for below cannot be an
    // older one.
    const auto bodies_before = server.bodies().size();
    EXPECT_EQ(changes(enumerator, "3"),
              (Lines{"error NSFileProviderErrorDomain -1002 The operation couldn’t be completed. "
                     "(NSFileProviderErrorDomain error -1002.)"}));
    const auto bodies = server.bodies();
    // The report may be followed by other bodies, so it is searched for and not expected at the
    // end. nlohmann's json writes object keys in sorted order, which puts failed before path.
    EXPECT_NE(std::find(bodies.begin() + static_cast<long>(bodies_before), bodies.end(),
                        nlohmann::json{{"failed", true}, {"path", base}}.dump()),
              bodies.end());

    // The working set is no folder that could be listed, so an expired anchor ends in an error
    // straight away and the number of list calls stays the same.
    FerryLaneEnumerator working_set{kWorkingSet, bridge, tasks};
    const auto lists = calls("/v1/list");
    // The first 35 characters cover the domain and the start of the code, "-10". The rest of the
    // code and the text are left open.
    EXPECT_EQ(changes(working_set, "3").back().substr(0, 35), "error NSFileProviderErrorDomain -10");
    EXPECT_EQ(calls("/v1/list"), lists);
}

// A negative anchor and a failed request both give "1", so the caller still gets an anchor it can
// use and never an error.
TEST_F(EnumeratorTest, TheCurrentAnchorFallsBackToOne) {
    FerryLaneEnumerator enumerator{kWorkingSet, bridge, tasks};
    std::vector<std::string> anchors;
    const auto ask = [&] {
        enumerator.current_sync_anchor([&](std::optional<fp::SyncAnchor> a) { anchors.push_back(a->bytes); });
        tasks.run_pending();
    };
    server.json("/v1/anchor", 200, R"({"anchor":1207})");
    ask();
    server.json("/v1/anchor", 200, R"({"anchor":-4})");
    ask();
    server.json("/v1/anchor", 503, R"({"error":"down","code":"unreachable"})");
    ask();
    EXPECT_EQ(anchors, (std::vector<std::string>{"1207", "1", "1"}));
}

// The first interest goes out as soon as the tasks run, without waiting for an interval. The next
// is due at 2000 ms and not yet at 1999 ms.
TEST_F(EnumeratorTest, InterestGoesOutAtOnceThenEveryTwoSecondsUntilInvalidated) {
    auto enumerator = std::make_unique<FerryLaneEnumerator>(base, bridge, tasks);
    tasks.run_pending();
    EXPECT_EQ(calls("/v1/interest"), 1);
    tasks.advance(1999ms);
    EXPECT_EQ(calls("/v1/interest"), 1);
    tasks.advance(1ms);
    EXPECT_EQ(calls("/v1/interest"), 2);
    EXPECT_EQ(server.bodies().back(), (nlohmann::json{{"failed", false}, {"path", base}}.dump()));
    // The enumerator still exists after this, so it is the call itself that stops the heartbeat
    // and not its destruction.
    enumerator->invalidate();
    tasks.advance(10s);
    EXPECT_EQ(calls("/v1/interest"), 2);

    // Dropped without invalidate, the heartbeat stops too.
    auto dropped = std::make_unique<FerryLaneEnumerator>(kRoot, bridge, tasks);
    tasks.run_pending();
    EXPECT_EQ(calls("/v1/interest"), 3);
    // The timer must not keep the enumerator alive or outlast it. Ten more seconds, time for five
    // heartbeats, bring none.
    dropped.reset();
    tasks.advance(10s);
    EXPECT_EQ(calls("/v1/interest"), 3);
    // Covers both enumerators: the first was invalidated and the second destroyed, and neither
    // leaves a timer behind.
    EXPECT_EQ(tasks.timers(), 0u);
}

}  // namespace
}  // namespace fl::finder_extension
