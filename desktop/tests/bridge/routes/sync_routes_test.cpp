// What the extension polls: /v1/anchor, /v1/pending and its ack, /v1/working-set and
// /v1/changes, through curl.
#include "route_fixture.hpp"

#include "finder/change_log.hpp"

namespace fl::bridge::testing {
namespace {

using finder::Change;
using nlohmann::json;
using namespace std::chrono_literals;

// A fresh state's counter stands at 1, so the first change logged gets sequence 2 and n changes
// leave the anchor at n + 1. The expected anchors in these tests are worked out from that.
class SyncRoutesTest : public RouteTest {
protected:
    void log_changes(std::string_view path, int count, Change change = Change::Updated) {
        for (int i = 0; i < count; ++i) finder::record_change(*state, path, change);
    }
    // Gives the pending list as a vector, in list order, so that a test can compare contents and
    // order in one step.
    std::vector<std::string> pending() const {
        const auto list = state->pending.copy();
        return {list.begin(), list.end()};
    }
};

TEST_F(SyncRoutesTest, PendingReportsWithoutClearing) {
    state->pending.set({"/Storage/p1", "/Storage/p2"});
    state->uploaded.set({"/Storage/u1"});
    state->changed.set({"/Storage/B", "/Storage/A"});
    state->deferred.set({"/Storage/C"});
    log_changes("/Storage/x", 2);
    // The refresh list joins the changed and the deferred folders in sorted order: B, A and C come
    // back as A, B, C. The anchor is 3 because two changes were logged after 1.
    const json expected = {{"anchor", 3},
                           {"paths", {"/Storage/p1", "/Storage/p2"}},
                           {"refresh", {"/Storage/A", "/Storage/B", "/Storage/C"}},
                           {"slots", state->pacer->transfer_slots()},
                           {"uploaded", {"/Storage/u1"}}};
    EXPECT_EQ(get("/v1/pending").body, expected);
    // The same reply a second time shows that reading takes nothing off the lists; only the ack
    // does.
    EXPECT_EQ(get("/v1/pending").body, expected);
    EXPECT_EQ(get("/v1/anchor").body, json({{"anchor", 3}}));

    // With the two paths from above, 252 files are pending, and one reply carries at most 200 of
    // them.
    for (int i = 0; i < 250; ++i) state->pending.with([&](auto& p) { p.push_back("/Storage/f" + std::to_string(i)); });
    EXPECT_EQ(get("/v1/pending").body["paths"].size(), 200u);
}

TEST_F(SyncRoutesTest, AckRemovesByValueFromBothLists) {
    state->pending.set({"/Storage/a", "/Storage/both", "/Storage/c"});
    state->uploaded.set({"/Storage/both", "/Storage/u"});
    // The number 7 and the unknown path are passed over without failing the request.
    // "/Storage/both" stands in both lists and has to leave both.
    EXPECT_EQ(post("/v1/pending/ack", {{"paths", {"/Storage/both", 7, "/Storage/unknown", "/Storage/u"}}}).body,
              json({{"ok", true}}));
    EXPECT_EQ(pending(), (std::vector<std::string>{"/Storage/a", "/Storage/c"}));
    EXPECT_TRUE(state->uploaded.copy().empty());
    // A string where the array belongs still answers 200 but acknowledges nothing, so the two
    // remaining paths stay.
    EXPECT_EQ(post("/v1/pending/ack", {{"paths", "/Storage/a"}}).status, 200);
    EXPECT_EQ(pending().size(), 2u);
}

TEST_F(SyncRoutesTest, WorkingSetReportsKeptFilesAndDropsTheRest) {
    // The folder's pin covers the files below it, while lazy.jpg has a pin of its own that wins
    // over the folder's.
    state->pins.set({{"/Storage/K", "keep"}, {"/Storage/K/lazy.jpg", "lazy"}});
    script_listing("/Storage/K", {{"entries", {{{"name", "kept.jpg"}, {"size", 1}}, {{"name", "lazy.jpg"}, {"size", 1}},
                                              {{"name", "folder"}, {"size", -1}}}}});
    script_listing("/Storage/Broken", {{"status", 500}, {"body", "down"}});
    // Each path has its own outcome: a kept file, a file whose listing fails, a file pinned lazy,
    // a folder, a name absent from its listing, and the root.
    state->pending.set({"/Storage/K/kept.jpg", "/Storage/Broken/x.jpg", "/Storage/K/lazy.jpg", "/Storage/K/folder",
                        "/Storage/K/gone.jpg", "/Storage"});
    const RouteReply reply = get("/v1/working-set");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(paths(reply.body["items"]), (std::vector<std::string>{"/Storage/K/kept.jpg"}));
    // kept.jpg has no pin itself, so this policy comes from its folder.
    EXPECT_EQ(reply.body["items"][0]["policy"], "keep");
    // A group whose listing failed stays pending; so does "/Storage", which has no parent.
    EXPECT_EQ(pending(), (std::vector<std::string>{"/Storage/K/kept.jpg", "/Storage/Broken/x.jpg", "/Storage"}));
}

TEST_F(SyncRoutesTest, ChangesComeInWindowsOf200) {
    script_listing("/Storage/W", {{"entries", {{{"name", "f.jpg"}, {"size", 1}}}}});
    log_changes("/Storage/W/f.jpg", 250);  // sequences 2..251
    // The window after 1 holds sequences 2 to 201, which makes 200 entries, and its last sequence
    // becomes the anchor. The next window, 202 to 251, holds the other 50.
    const RouteReply first = get("/v1/changes?since=1");
    ASSERT_EQ(first.status, 200) << first.body.dump();
    EXPECT_EQ(first.body["expired"], false);
    EXPECT_EQ(first.body["more"], true);
    EXPECT_EQ(first.body["anchor"], 201);
    EXPECT_EQ(first.body["updated"].size(), 200u);  // listed as often as it changed
    // %2B decodes to a plus sign, so the value read is "+201", which counts as 201.
    const RouteReply rest = get("/v1/changes?since=%2B201");
    EXPECT_EQ(rest.body["more"], false);
    EXPECT_EQ(rest.body["anchor"], 251);
    EXPECT_EQ(rest.body["updated"].size(), 50u);
}

TEST_F(SyncRoutesTest, ExpiredAndFutureAnchors) {
    log_changes("/Storage/x", 1);  // the log starts at 2
    const json expired = {{"anchor", 2}, {"deleted", json::array()}, {"expired", true}, {"more", false},
                          {"updated", json::array()}};
    EXPECT_EQ(get("/v1/changes?since=0").body, expired);
    EXPECT_EQ(get("/v1/changes?since=junk").body, expired);  // unreadable reads as 0
    EXPECT_EQ(get("/v1/changes").body, expired);

    // An anchor from before a restart of the drive: no entries, the current counter, and the
    // pending files.
    script_listing("/Storage", {{"entries", {{{"name", "p.jpg"}, {"size", 1}}}}});
    // This file has no entry in the change log, so it can reach the reply only through the pending
    // list.
    state->pending.set({"/Storage/p.jpg"});
    const RouteReply future = get("/v1/changes?since=900");
    EXPECT_EQ(future.body["anchor"], 2);
    EXPECT_EQ(future.body["expired"], false);
    EXPECT_EQ(paths(future.body["updated"]), (std::vector<std::string>{"/Storage/p.jpg"}));
    // The largest 64-bit value counts as a future anchor too. Adding one to it would wrap to 0,
    // which would look expired.
    EXPECT_EQ(get("/v1/changes?since=18446744073709551615").body["expired"], false);
}

TEST_F(SyncRoutesTest, FolderWindowsAndTheFolderReread) {
    script_listing("/Storage/F", {{"entries", {{{"name", "in.jpg"}, {"size", 1}}}}});
    finder::record_change(*state, "/Storage/F/in.jpg", Change::Updated);      // 2
    finder::record_change(*state, "/Storage/G/other.jpg", Change::Updated);   // 3
    finder::record_change(*state, "/Storage/F/old.jpg", Change::Deleted);     // 4
    finder::record_change(*state, "/Storage/F/sub/deep.jpg", Change::Deleted);  // 5
    state->pending.set({"/Storage/G/pending.jpg"});

    // Marked for re-reading: expired once, with the deletions of its direct children.
    state->changed.set({"/Storage/F"});
    // Only old.jpg is a direct child of F, so deep.jpg is left out here. The anchor is the
    // counter, which lets the next request go on from 5.
    const json reread = {{"anchor", 5}, {"deleted", {"/Storage/F/old.jpg"}}, {"expired", true}, {"more", false},
                         {"updated", json::array()}};
    EXPECT_EQ(get("/v1/changes?since=1&folder=%2FStorage%2FF").body, reread);
    // The re-read used up the mark, so the same request below gets an ordinary window.
    EXPECT_TRUE(state->changed.copy().empty());

    // Then a normal window of the folder's subtree, without the pending files.
    const RouteReply window = get("/v1/changes?since=1&folder=/Storage/F");
    EXPECT_EQ(window.body["anchor"], 5);
    EXPECT_EQ(paths(window.body["updated"]), (std::vector<std::string>{"/Storage/F/in.jpg"}));
    EXPECT_EQ(window.body["deleted"], json({"/Storage/F/old.jpg", "/Storage/F/sub/deep.jpg"}));
    // Nothing in the folder after the anchor: the counter.
    EXPECT_EQ(get("/v1/changes?since=5&folder=/Storage/F").body["anchor"], 5);
    // H has no changes at all, yet its anchor moves to the counter, so the entries of other
    // folders need not be gone through again.
    EXPECT_EQ(get("/v1/changes?since=1&folder=/Storage/H").body["anchor"], 5);
}

TEST_F(SyncRoutesTest, ChangedFileInAFolderThatIsGoneIsReportedDeleted) {
    script_listing("/Storage/Alive", {{"entries", {{{"name", "a.jpg"}, {"size", 1}}}}});
    script_listing("/Storage/Gone", {{"status", 404}, {"body", ""}});
    finder::record_change(*state, "/Storage/Gone/x.jpg", Change::Updated);
    finder::record_change(*state, "/Storage/Alive/a.jpg", Change::Updated);
    finder::record_change(*state, "/Storage/Alive/vanished.jpg", Change::Updated);
    finder::record_change(*state, "/Storage", Change::Updated);
    // A changed path is looked up in its parent's listing. The 404 for Gone and the missing name
    // in Alive both turn an update into a deletion, while "/Storage" has no parent to ask and
    // stays an update. The deletions come in path order, although Gone was logged first.
    const RouteReply reply = get("/v1/changes?since=1");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(paths(reply.body["updated"]), (std::vector<std::string>{"/Storage", "/Storage/Alive/a.jpg"}));
    EXPECT_EQ(reply.body["deleted"], json({"/Storage/Alive/vanished.jpg", "/Storage/Gone/x.jpg"}));

    // Any other listing failure still fails the request.
    script_listing("/Storage/Gone", {{"status", 500}, {"body", "down"}});
    // A 500 does not say that the folder is gone, so reporting x.jpg as deleted would be a guess.
    // The anchor 1 can be used again because reading changes leaves the log as it is.
    EXPECT_EQ(get("/v1/changes?since=1").body, error_body("storage", "down"));
}

}  // namespace
}  // namespace fl::bridge::testing
