// The change journal, busy windows on the monotonic clock, deferred changes, sizes, presence
// re-stamping and calendar conversion.
#include "finder/change_log.hpp"
#include "finder/state_files.hpp"

#include "finder_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace fl::finder {
namespace {

using namespace std::chrono_literals;
using ChangeJournal = testing::FinderStateTest;

// Covers the bookkeeping that turns file activity into changes for Finder. Each recorded change
// gets a rising sequence number in a capped journal, from which deletions newer than an anchor can
// be read back. A folder marked as changed goes to the changed set, or to the deferred set while
// something at or under it is in use or only just finished, and a later release moves it across.
// Use is counted per path and timed on the fake clock, so tests advance time instead of sleeping.
// The remaining tests cover remembered sizes, presence versions and date conversion.
TEST_F(ChangeJournal, StartsAtTwoAndKeepsTheNewest2000) {
    // The counter holds the last number given out and is raised before use, so a fresh journal at
    // 1 gives its first change the number 2.
    EXPECT_EQ(state->change_log.with([](const ChangeLog& log) { return log.counter; }), 1u);
    record_change(*state, "/Storage/a", Change::Updated);
    ChangeLog log = state->change_log.copy();
    EXPECT_EQ(log.counter, 2u);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries.front(), (ChangeRecord{"/Storage/a", 2, false}));

    // With the one above this makes 2001 changes, numbered 2 to 2002. The cap of 2000 drops the
    // oldest, number 2, so the front is 3.
    for (int i = 1; i < 2001; ++i) record_change(*state, "/Storage/f" + std::to_string(i), Change::Deleted);
    log = state->change_log.copy();
    EXPECT_EQ(log.entries.size(), 2000u);
    EXPECT_EQ(log.entries.front().sequence, 3u);
    EXPECT_EQ(log.entries.back().sequence, 2002u);
    EXPECT_EQ(log.counter, 2002u);
}

TEST_F(ChangeJournal, CounterSaturates) {
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    // One step below the maximum: the first change reaches it and the second repeats it. Wrapping
    // to 0 would make new changes look older than every anchor.
    state->change_log.with([](ChangeLog& log) { log.counter = top - 1; });
    record_change(*state, "/Storage/a", Change::Updated);
    record_change(*state, "/Storage/b", Change::Updated);
    const ChangeLog log = state->change_log.copy();
    EXPECT_EQ(log.counter, top);
    EXPECT_EQ(log.entries[0].sequence, top);
    EXPECT_EQ(log.entries[1].sequence, top);
}

TEST(DeletedChildren, DirectChildrenNewerThanTheAnchor) {
    // With anchor 2, "old" is excluded because its number must be greater, not equal. "kept" was
    // not deleted, "deep" is a grandchild and "y" is in another folder, which leaves "x" and "z".
    const std::deque<ChangeRecord> entries = {
        {"/Storage/A/old", 2, true},    {"/Storage/A/x", 3, true}, {"/Storage/A/kept", 4, false},
        {"/Storage/A/s/deep", 5, true}, {"/Storage/B/y", 6, true}, {"/Storage/A/z", 7, true},
    };
    std::vector<std::string_view> found;
    // The cursor carries the position from one call to the next, so each call continues behind the
    // last hit and the loop ends when nothing is left. The results are views, so the entries must
    // outlive them.
    std::size_t cursor = 0;
    while (auto path = next_deleted_child(entries, cursor, 2, "/Storage/A")) found.push_back(*path);
    EXPECT_EQ(found, (std::vector<std::string_view>{"/Storage/A/x", "/Storage/A/z"}));
}

using PathActivityTest = testing::FinderStateTest;

TEST_F(PathActivityTest, BusyForThreeSecondsAfterTheLastUse) {
    // Uses are counted: two begins and one end leave one open, and an open use keeps the path busy
    // however much time passes.
    begin_path_activity(*state, "/Storage/A/f");
    begin_path_activity(*state, "/Storage/A/f");
    end_path_activity(*state, "/Storage/A/f");
    clock.advance(10s);
    EXPECT_TRUE(recently_active(*state, "/Storage/A/f")) << "one use is still open";

    end_path_activity(*state, "/Storage/A/f");
    EXPECT_TRUE(recently_active(*state, "/Storage/A/f"));
    EXPECT_TRUE(path_busy(*state, "/Storage/A"));
    clock.advance(2900ms);
    EXPECT_TRUE(recently_active(*state, "/Storage/A/f"));
    EXPECT_TRUE(path_busy(*state, "/Storage/A"));
    // This completes exactly 3 seconds since the last end, and the window is already over at that
    // point; at 2.9 seconds it was still open.
    clock.advance(100ms);
    EXPECT_FALSE(recently_active(*state, "/Storage/A/f"));
    EXPECT_FALSE(path_busy(*state, "/Storage/A"));
}

TEST_F(PathActivityTest, BusyCoversThePathAndWhatIsUnderIt) {
    begin_path_activity(*state, "/Storage/A/sub/f");
    struct Case {
        std::string_view path;
        bool busy;
    };
    // Use of a file makes its parent folders busy, but not paths below it. "/Storage/A/su" is only
    // a textual prefix of "sub" and must not match.
    for (const auto& [path, busy] :
         {Case{"/Storage/A", true}, Case{"/Storage/A/sub", true}, Case{"/Storage/A/sub/f", true},
          Case{"/Storage/A/su", false}, Case{"/Storage/B", false}, Case{"/Storage/A/sub/f/x", false}}) {
        EXPECT_EQ(path_busy(*state, path), busy) << path;
    }
    // Keys that sort between a folder and its children do not hide the children.
    begin_path_activity(*state, "/Storage/A b");
    end_path_activity(*state, "/Storage/A b");
    clock.advance(5s);
    EXPECT_TRUE(path_busy(*state, "/Storage/A"));
    // Unlike path_busy, this asks about the exact path and ignores activity on its children.
    EXPECT_FALSE(recently_active(*state, "/Storage/A"));
}

TEST_F(PathActivityTest, EndPurgesOnlyStaleEntries) {
    begin_path_activity(*state, "/Storage/old");
    end_path_activity(*state, "/Storage/old");
    clock.advance(1s);
    begin_path_activity(*state, "/Storage/young");
    end_path_activity(*state, "/Storage/young");
    clock.advance(2s);
    // By now "old" ended 3 seconds ago and "young" 2 seconds ago, so only "old" has passed its
    // window. Ending a path that was never begun must not create an entry or push a count below
    // zero.
    end_path_activity(*state, "/Storage/unknown");  // no entry: only purges
    const auto active = state->active_paths.copy();
    EXPECT_EQ(active.count("/Storage/old"), 0u);
    ASSERT_EQ(active.count("/Storage/young"), 1u);
    // An entry with no open uses has to stay until its window ends, since it holds the time that
    // the busy check needs.
    EXPECT_EQ(active.at("/Storage/young").uses, 0u);
    EXPECT_EQ(active.count("/Storage/unknown"), 0u);
}

TEST_F(PathActivityTest, ChangesOnBusyFoldersWaitUntilQuiet) {
    begin_path_activity(*state, "/Storage/A/upload.jpg");
    // The open upload lies under this folder, so the mark is deferred, while the unrelated folder
    // below is marked at once.
    mark_changed(*state, "/Storage/A");
    mark_changed(*state, "/Storage/B");
    EXPECT_EQ(state->deferred.copy(), PathSet{"/Storage/A"});
    EXPECT_EQ(state->changed.copy(), PathSet{"/Storage/B"});

    release_deferred_changes(*state);
    EXPECT_EQ(state->deferred.copy(), PathSet{"/Storage/A"}) << "still uploading";

    end_path_activity(*state, "/Storage/A/upload.jpg");
    clock.advance(2s);
    release_deferred_changes(*state);
    EXPECT_EQ(state->deferred.copy(), PathSet{"/Storage/A"}) << "quiet for only 2 s";

    // Together with the 2 seconds above this reaches the 3-second limit, so the release moves the
    // folder and leaves the mark already in the changed set alone.
    clock.advance(1s);
    release_deferred_changes(*state);
    EXPECT_TRUE(state->deferred.copy().empty());
    EXPECT_EQ(state->changed.copy(), (PathSet{"/Storage/A", "/Storage/B"}));
}

TEST_F(PathActivityTest, NotifyMarksPathAndParentAndSignals) {
    notify_finder_change(*state, "/Storage/A/x");
    // The root is its own parent, so this adds one path instead of two. The signal is still sent
    // once per call.
    notify_finder_change(*state, "/Storage");
    EXPECT_EQ(state->changed.copy(), (PathSet{"/Storage", "/Storage/A", "/Storage/A/x"}));
    EXPECT_EQ(working_set_signals, 2);
}

using SizesAndVersions = testing::FinderStateTest;

TEST_F(SizesAndVersions, RememberSizesOfListedFiles) {
    auto record = [](std::string path, std::int64_t size, bool directory) {
        FinderItemRecord r;
        r.path = std::move(path);
        r.size = size;
        r.directory = directory;
        return r;
    };
    remember_sizes(*state, std::vector{record("/Storage/f", 10, false)});
    // A size of 0 does not overwrite the known 10, and directories are skipped even when they
    // carry a positive size, as "/Storage/e" does with 20.
    remember_sizes(*state, std::vector{record("/Storage/f", 0, false), record("/Storage/d", -1, true),
                                       record("/Storage/e", 20, true), record("/Storage/g", 7, false)});
    const auto sizes = state->known_sizes.copy();
    EXPECT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes.at("/Storage/f"), 10u);
    EXPECT_EQ(sizes.at("/Storage/g"), 7u);
}

TEST_F(SizesAndVersions, UpdatePresenceVersionOnlyForDownloads) {
    state->presence.with([](PresenceMap& presence) {
        presence["/Storage/down"] = {"downloaded", "1:1", 5};
        presence["/Storage/busy"] = {"downloading", "1:1", 5};
        presence["/Storage/up"] = {"uploading", "1:1", 5};
    });
    // An upload in progress and a path without an entry are both left alone, and the file is not
    // saved when nothing changed.
    update_presence_version(*state, "/Storage/up", "2:2");
    update_presence_version(*state, "/Storage/missing", "2:2");
    EXPECT_FALSE(exists(presence_file)) << "nothing changed, nothing written";

    update_presence_version(*state, "/Storage/down", "2:2");
    update_presence_version(*state, "/Storage/busy", "3:3");
    const PresenceMap presence = state->presence.copy();
    // The state stays the same, while the version is replaced and the old stamp of 5 becomes the
    // fake clock's time.
    EXPECT_EQ(presence.at("/Storage/down"), (PresenceEntry{"downloaded", "2:2", 1'700'000'000}));
    EXPECT_EQ(presence.at("/Storage/busy"), (PresenceEntry{"downloading", "3:3", 1'700'000'000}));
    EXPECT_EQ(presence.at("/Storage/up"), (PresenceEntry{"uploading", "1:1", 5}));
    EXPECT_TRUE(exists(presence_file));
    EXPECT_EQ(default_mtime(), "0");
}

TEST(CivilToUnix, Table) {
    struct Case {
        std::int64_t year;
        unsigned month, day, hour, minute, second;
        // An empty value means the date was rejected. A number could not serve for that, since -1
        // is the valid result for the last second of 1969.
        std::optional<std::int64_t> unix;
    };
    // Days are checked against 1 to 31, not the month's length, so 31 June runs on to 1 July. As a
    // worked case, 29 February 2000 is day 11,016 after the epoch: times 86,400, plus 43,200 for
    // noon, gives 951,825,600. Second 60 is accepted and 61 is not, and a year too large for the
    // result is rejected instead of overflowing.
    const std::vector<Case> cases = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2000, 2, 29, 12, 0, 0, 951'825'600},
        {2024, 6, 31, 0, 0, 0, 1'719'792'000},  // 1 July 2024
        {2024, 7, 1, 0, 0, 0, 1'719'792'000},
        {1969, 12, 31, 23, 59, 59, -1},
        {2016, 12, 31, 23, 59, 60, 1'483'228'800},  // leap second: the next midnight
        {1600, 3, 1, 0, 0, 0, -11'670'912'000},
        {2024, 13, 1, 0, 0, 0, std::nullopt},
        {2024, 0, 1, 0, 0, 0, std::nullopt},
        {2024, 1, 0, 0, 0, 0, std::nullopt},
        {2024, 1, 32, 0, 0, 0, std::nullopt},
        {2024, 1, 1, 24, 0, 0, std::nullopt},
        {2024, 1, 1, 0, 60, 0, std::nullopt},
        {2024, 1, 1, 0, 0, 61, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), 1, 1, 0, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(civil_to_unix(c.year, c.month, c.day, c.hour, c.minute, c.second), c.unix)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
    }
}

}  // namespace
}  // namespace fl::finder
