/*
 * Drives the transfer board through its calls and reads the outcome back from its JSON snapshot.
 * Rows arrive in two ways: the app's activity is synced as a whole list, while single transfers
 * are begun, advanced and finished by id. Both end up in the same list of active rows, and the
 * bytes counted on them feed the estimate of the time left. Waiting Finder downloads come from a
 * callback given to the snapshot call. Time moves only when a test advances the fake clock, which
 * makes the rates exact.
 */
#include "storage/transfer_board.hpp"

#include <gtest/gtest.h>

namespace fl::storage {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class Board : public ::testing::Test {
protected:
    // Only the test of pending downloads passes a source; the others take the snapshot with an
    // empty one.
    Json snapshot(FinderPendingSource source = {}) { return board.snapshot(source); }
    // The id doubles as the display name. A total of 0 stands for an unknown size.
    static QueuedRow row(std::string id, std::uint64_t total = 0) { return {id, "upload", id, "watch", total}; }

    // Declared before the board, because members are built in this order and the board is
    // constructed from the clock.
    platform::FakeClock clock;
    TransferBoard board{clock};
};

// The lists are cut but the count is not: queued still says 500 while 400 rows are listed. The id
// a23 in the last place shows that the first rows are kept, in their order.
TEST_F(Board, SyncKeepsTheFirst24ActiveAnd400QueuedRows) {
    AppActivity activity;
    activity.queued = 500;
    for (int i = 0; i < 500; ++i) activity.queued_files.push_back(row("q" + std::to_string(i)));
    for (int i = 0; i < 30; ++i) activity.active.push_back(row("a" + std::to_string(i), 10));
    board.sync_app(activity);
    const auto shot = snapshot();
    EXPECT_EQ(shot["queued"], 500);
    EXPECT_EQ(shot["waiting"].size(), 400u);
    EXPECT_EQ(shot["active"].size(), 24u);
    EXPECT_EQ(shot["active"][23]["id"], "a23");
}

// A sync replaces the app's rows, but a row whose id was there just before keeps its bytes done.
// An id that misses one sync starts again from 0.
TEST_F(Board, ResyncKeepsProgressWhileTheIdStays) {
    // The values fill queued, queued_files, queued_bytes, queued_unknown and active, in that
    // order.
    board.sync_app({0, {}, 0, 0, {row("a", 100), row("b", 100)}});
    board.set_transfer_progress("a", 60, 100, TransferBoard::CountRate::No);
    board.set_transfer_progress("b", 70, 100, TransferBoard::CountRate::No);
    board.sync_app({0, {}, 0, 0, {row("a", 100)}});
    EXPECT_EQ(snapshot()["active"][0]["bytesDone"], 60);
    board.sync_app({0, {}, 0, 0, {row("a", 50), row("b", 100)}});
    const auto shot = snapshot();
    EXPECT_EQ(shot["active"][0]["bytesDone"], 50);  // lowered to the new, smaller total
    EXPECT_EQ(shot["active"][1]["bytesDone"], 0);   // b had left the board
}

// A second begin with the same id adds a use to the existing row and raises its total from 10 to
// 20, but the direction stays as first given. The row leaves the board only with the second
// finish.
TEST_F(Board, FinderRowsCountTheirUses) {
    board.begin_transfer("finder-up:/Storage/a", "upload", "a", 10);
    board.begin_transfer("finder-up:/Storage/a", "download", "other", 20);
    auto shot = snapshot();
    ASSERT_EQ(shot["active"].size(), 1u);
    EXPECT_EQ(shot["active"][0]["bytesTotal"], 20);
    EXPECT_EQ(shot["active"][0]["direction"], "upload");
    EXPECT_EQ(shot["active"][0]["source"], "Finder");
    board.finish_transfer("finder-up:/Storage/a");
    EXPECT_EQ(snapshot()["active"].size(), 1u);
    board.finish_transfer("finder-up:/Storage/a");
    EXPECT_EQ(snapshot()["active"].size(), 0u);
}

TEST_F(Board, ProgressNeverPassesTheTotalAndTotalsNeverShrink) {
    struct Case {
        std::uint64_t done, total, stored_done, stored_total;
    };
    // A report of 50 of 40 is cut to 40 while the row's total stays 100. A total of 0 sets no
    // limit, so 50 is kept. A report of 150 of 120 raises the total to 120 and is cut to that.
    for (const auto& c : {Case{50, 40, 40, 100}, Case{50, 0, 50, 100}, Case{150, 120, 120, 120}}) {
        board.begin_transfer("x", "download", "x", 100);
        board.set_transfer_progress("x", c.done, c.total, TransferBoard::CountRate::No);
        const auto shot = snapshot();
        EXPECT_EQ(shot["active"][0]["bytesDone"], c.stored_done);
        EXPECT_EQ(shot["active"][0]["bytesTotal"], c.stored_total);
        // The next case reuses the id, so the row has to go or its total would carry over.
        board.finish_transfer("x");
    }
    board.begin_transfer("y", "download", "y", 100);
    board.add_transfer_progress("y", 70);
    // 70 and 70 would make 140; the row stops at its total of 100.
    board.add_transfer_progress("y", 70);
    EXPECT_EQ(snapshot()["active"][0]["bytesDone"], 100);
}

TEST_F(Board, TimeLeftFollowsTheRateWindow) {
    board.begin_transfer("d", "download", "d", 12'048);
    EXPECT_TRUE(snapshot()["secondsLeft"].is_null());  // no sample
    // Neither an empty step nor a report that leaves the bytes at 0 starts the rate window.
    board.add_transfer_progress("d", 0);
    board.set_transfer_progress("d", 0, 12'048, TransferBoard::CountRate::Yes);
    EXPECT_TRUE(snapshot()["secondsLeft"].is_null());

    board.add_transfer_progress("d", 1);  // first sample
    clock.advance(400ms);
    board.add_transfer_progress("d", 1023);
    EXPECT_TRUE(snapshot()["secondsLeft"].is_null());  // 0.4 s apart: too soon
    clock.advance(600ms);
    board.add_transfer_progress("d", 1024);  // 2,048 bytes in 1 s after the first sample
    const auto shot = snapshot();
    EXPECT_EQ(shot["secondsLeft"], 5);  // 10,000 bytes left at 2,047 B/s, rounded up
    EXPECT_EQ(shot["secondsAreMinimum"], false);
}

// The samples are a full second apart, as in the test above, so it is the rate of 1,000 B/s that
// rules out an estimate.
TEST_F(Board, SlowRatesGiveNoEstimate) {
    board.begin_transfer("d", "download", "d", 1'000'000);
    board.add_transfer_progress("d", 1);
    clock.advance(1s);
    board.add_transfer_progress("d", 1000);
    EXPECT_TRUE(snapshot()["secondsLeft"].is_null());
}

TEST_F(Board, UnknownSizesMakeTheEstimateAMinimumAndNothingLeftGivesNone) {
    board.begin_transfer("d", "download", "d", 10'000);
    // With no known size, this row's remaining bytes cannot be counted, so the estimate can only
    // be a lower bound.
    board.begin_transfer("u", "upload", "u", 0);
    board.add_transfer_progress("d", 1);
    clock.advance(1s);
    board.add_transfer_progress("d", 4999);
    EXPECT_EQ(snapshot()["secondsAreMinimum"], true);
    // This brings the row to 1 + 4,999 + 5,000 = 10,000 bytes, its whole total.
    board.add_transfer_progress("d", 5000);
    board.finish_transfer("u");
    const auto shot = snapshot();
    EXPECT_TRUE(shot["secondsLeft"].is_null());
    EXPECT_EQ(shot["secondsAreMinimum"], false);
}

// The pending file a.jpg is left out because a row with the id finder-down: plus its path is
// already active. The other two are counted and listed, including the one of size 0.
TEST_F(Board, PendingFinderDownloadsAreListedUnlessAlreadyDownloading) {
    board.begin_transfer("finder-down:/Storage/a.jpg", "download", "a.jpg", 10);
    FinderPendingSource source = [] {
        return std::optional<std::vector<PendingDownload>>{
            {{"/Storage/a.jpg", 10}, {"/Storage/b/c.jpg", 300}, {"/Storage/d", 0}}};
    };
    auto shot = snapshot(source);
    EXPECT_EQ(shot["queued"], 2);
    ASSERT_EQ(shot["waiting"].size(), 2u);
    // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps as
    // inserted. The name is the last part of the path.
    EXPECT_EQ(shot["waiting"][0].dump(),
              R"({"id":"finder-wait:/Storage/b/c.jpg","direction":"download","name":"c.jpg","source":"Finder","bytesTotal":300})");
    EXPECT_EQ(shot["secondsAreMinimum"], false);
    // Without a drive the Finder rows go away.
    shot = snapshot([] { return std::optional<std::vector<PendingDownload>>{}; });
    EXPECT_EQ(shot["queued"], 0);
    EXPECT_TRUE(shot["waiting"].empty());
}

// All five keys are there even on an empty board, so a reader need not test for a missing one.
TEST_F(Board, SnapshotKeysAreInOrder) {
    const auto shot = snapshot();
    std::vector<std::string> keys;
    for (const auto& item : shot.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"queued", "waiting", "active", "secondsLeft", "secondsAreMinimum"}));
}

}  // namespace
}  // namespace fl::storage
